/*
 * Holds argument lists for adb and reads back some of the answers. Several shell commands can
 * share one run: jointQuestions puts a numbered marker with the exit status after each, and
 * jointAnswers cuts the single output back into one result per command. Both sides rely on partEnd
 * for the marker and on the order of the parts. onHeadset puts the target in front of a finished
 * list.
 */
#include "adbcommands.h"

#include "adbtext.h"
#include "adbwords.h"

#include <algorithm>

namespace AdbCommand {

QStringList devices()
{
    return {QStringLiteral("devices")};
}

QStringList devicesLong()
{
    return {QStringLiteral("devices"), QStringLiteral("-l")};
}

QStringList version()
{
    return {QStringLiteral("version")};
}

QStringList trackDevices()
{
    return {QStringLiteral("track-devices")};
}

QStringList storageRoot()
{
    // One word for adb, which hands it to the headset's shell as is; that shell expands it.
    return {QStringLiteral("shell"), QStringLiteral("echo $EXTERNAL_STORAGE")};
}

QStringList packageList(const QString& package)
{
    return {QStringLiteral("shell"), QStringLiteral("pm"), QStringLiteral("list"),
            QStringLiteral("packages"), package};
}

QStringList install(const QString& apkAbsolutePath)
{
    return {QStringLiteral("install"), QStringLiteral("-r"), apkAbsolutePath};
}

QStringList uninstall(const QString& package)
{
    return {QStringLiteral("uninstall"), package};
}

// The shell runs echo whether or not rm succeeds, so the marker shows that the command got to its
// end, not that the paths are gone.
QStringList removePaths(const QStringList& paths)
{
    return QStringList{QStringLiteral("shell"), QStringLiteral("rm"), QStringLiteral("-r")} +
           paths +
           QStringList{QStringLiteral(";"), QStringLiteral("echo"),
                       QLatin1String(cleanupEndMarker)};
}

QStringList packageDump(const QString& package)
{
    return {QStringLiteral("shell"), QStringLiteral("dumpsys"), QStringLiteral("package"), package};
}

QStringList sdkLevel()
{
    return {QStringLiteral("shell"), QStringLiteral("getprop"),
            QStringLiteral("ro.build.version.sdk")};
}

QStringList dataFreeSpace()
{
    return {QStringLiteral("shell"), QStringLiteral("df"), QStringLiteral("-k"),
            QStringLiteral("/data")};
}

namespace {

QByteArray partEnd(int part)
{
    // The closing blank parts the number from the status, and keeps marker 1 from matching inside
    // marker 10.
    return "vormix-part-end-" + QByteArray::number(part + 1) + ' ';
}

} // namespace

QStringList jointQuestions(const QStringList& parts)
{
    QStringList script;
    for (int i = 0; i < parts.size(); ++i) {
        // $? has to follow its part at once, as the next command would overwrite it. Parts "a" and
        // "b" become "a; echo vormix-part-end-1 $?; b; echo vormix-part-end-2 $?".
        script.append(parts[i] + QStringLiteral("; echo ") + QString::fromLatin1(partEnd(i)) +
                      QStringLiteral("$?"));
    }
    // One word: adb hands the words after "shell" to the headset's shell joined by blanks.
    return {QStringLiteral("shell"), script.join(QStringLiteral("; "))};
}

QStringList installQuestions(const QString& package)
{
    // Answers come back by position: 0 the dump, 1 the SDK level, 2 the free space, 3 the
    // package's path.
    return jointQuestions({QStringLiteral("dumpsys package ") + package,
                           QStringLiteral("getprop ro.build.version.sdk"),
                           QStringLiteral("df -k /data"), QStringLiteral("pm path ") + package});
}

QStringList removalQuestions(const QString& package)
{
    return jointQuestions(
        {QStringLiteral("pm list packages ") + package, QStringLiteral("echo $EXTERNAL_STORAGE")});
}

QStringList fileDigest(const QString& path)
{
    // Single quotes keep the shell from expanding the path, which must therefore hold no single
    // quote itself.
    return {QStringLiteral("shell"), QStringLiteral("sha256sum '") + path + QLatin1Char('\'')};
}

QStringList onHeadset(const QString& serial, const QStringList& arguments)
{
    return serial.isEmpty() ? arguments : QStringList{QStringLiteral("-s"), serial} + arguments;
}

bool listsPackage(const QString& listing, const QString& package)
{
    // pm matches its filter as part of a name, so a longer name can be listed too; only a whole
    // line counts.
    const QString wanted = QStringLiteral("package:") + package;
    const QStringList lines = linesOf(listing);
    return std::any_of(lines.begin(), lines.end(), [&](QString line) {
        line.remove(QLatin1Char('\r'));
        return line == wanted;
    });
}

QString storageRootAnswer(const QByteArray& standardOutput)
{
    return adbBytesToText(withoutLineBreaks(standardOutput));
}

QVector<AdbRunResult> jointAnswers(const AdbRunResult& run, int parts)
{
    // Each part starts out as not answered: the run's own failure stays on it, and a run that
    // looks fine gets a status other than 0, so a missing marker is not taken for success.
    AdbRunResult unseen = run;
    unseen.standardOutput.clear();
    if (run.started && !run.aborted && !run.answerCut && !run.timedOut && !run.crashed &&
        run.exitCode == 0) {
        unseen.exitCode = 255; // the run ended before the part's own end
    }
    QVector<AdbRunResult> answers(parts, unseen);
    const QByteArray& out = run.standardOutput;
    // From the last part back: a marker's text inside an earlier answer lies before the real one.
    QVector<int> markerAt(parts, -1);
    int before = out.size();
    for (int part = parts - 1; part >= 0; --part) {
        // A negative start would make lastIndexOf count from the end, hence the check.
        const int at = before < 0 ? -1 : out.lastIndexOf(partEnd(part), before);
        if (at >= 0) {
            markerAt[part] = at;
            before = at - 1;
        }
    }
    if (!adbRunProblem(run).isEmpty()) {
        return answers;
    }
    int start = 0;
    for (int part = 0; part < parts; ++part) {
        const int at = markerAt[part];
        // Without the end of the part before, this one's start is not known either.
        if (at < 0 || at < start || start < 0) {
            // The -1 lasts for the rest of the loop, so a lost marker costs the later parts too.
            start = -1;
            continue;
        }
        // For "35\nvormix-part-end-1 0\n" the answer is "35\n", the status 0, and the next part
        // starts after the last line break.
        const int statusAt = at + partEnd(part).size();
        int lineEnd = out.indexOf('\n', statusAt);
        if (lineEnd < 0) {
            lineEnd = out.size();
        }
        bool ok = false;
        const int status = out.mid(statusAt, lineEnd - statusAt).trimmed().toInt(&ok);
        if (ok) {
            AdbRunResult& answer = answers[part];
            answer.standardOutput = out.mid(start, at - start);
            answer.exitCode = status;
            // The errors cannot be told apart by part; a part that succeeded has none.
            answer.standardError = status == 0 ? QByteArray() : run.standardError;
        }
        start = lineEnd + 1;
    }
    return answers;
}

// The reverse of jointAnswers, for parts that all ended with 0. A text needs no line break at its
// end, since the marker is found anywhere in a line.
QByteArray jointAnswerText(const QStringList& partTexts)
{
    QByteArray text;
    for (int part = 0; part < partTexts.size(); ++part) {
        text += partTexts[part].toUtf8() + partEnd(part) + "0\n";
    }
    return text;
}

bool isPlainHeadsetPath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QLatin1String("..")) ||
        path.size() > 4096) {
        return false;
    }
    // What passes holds no blank, quote, $ or ;, so the shell reads it as one word; ~ expands only
    // at the start of a word, where / stands.
    return std::all_of(path.begin(), path.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               QStringLiteral("._-+=~/").contains(c);
    });
}

} // namespace AdbCommand

QStringList packageDumpArguments(const QString& serial, const QString& packageName)
{
    return AdbCommand::onHeadset(serial, AdbCommand::packageDump(packageName));
}
