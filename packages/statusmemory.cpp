#include "statusmemory.h"

#include "adbcommands.h"
#include "headsetfacts.h"
#include "viewerpackage.h"

void StatusMemory::remember(const QString& serial, const StatusAnswers& answers, qint64 nowMs)
{
    if (serial.isEmpty() || !answers.allArrived) {
        forget(serial);
        return;
    }
    bySerial.insert(serial, {answers, nowMs});
}

void StatusMemory::forget(const QString& serial)
{
    bySerial.remove(serial);
}

void StatusMemory::forgetAll()
{
    bySerial.clear();
}

void StatusMemory::keepOnly(const QStringList& readySerials)
{
    for (auto it = bySerial.begin(); it != bySerial.end();) {
        it = readySerials.contains(it.key()) ? std::next(it) : bySerial.erase(it);
    }
}

std::optional<AdbRunResult> StatusMemory::answerFor(const QString& serial,
                                                    const QStringList& arguments, qint64 nowMs,
                                                    qint64 maxAgeMs) const
{
    const auto found = bySerial.constFind(serial);
    if (found == bySerial.constEnd() || nowMs - found->atMs > maxAgeMs || nowMs < found->atMs) {
        return std::nullopt;
    }
    const StatusAnswers& answers = found->answers;
    const QString viewer = QString::fromLatin1(viewerPackageName);
    const InstalledVersion installed = readInstalledVersion(answers.packageDump, viewer);
    QStringList parts;
    if (arguments == AdbCommand::installQuestions(viewer)) {
        if (installed.state == InstalledVersion::State::Unknown) {
            return std::nullopt;
        }
        parts = QStringList{answers.packageDump, answers.systemLevel, answers.freeSpace,
                            answers.viewerPath};
    } else if (arguments == AdbCommand::removalQuestions(viewer)) {
        // "Not there" is asked of the headset itself: the verdict would rest on it alone.
        if (installed.state != InstalledVersion::State::Installed ||
            answers.storageRoot.trimmed().isEmpty()) {
            return std::nullopt;
        }
        parts = QStringList{QStringLiteral("package:") + viewer + QLatin1Char('\n'),
                            answers.storageRoot};
    } else {
        return std::nullopt;
    }
    return answeredRun(arguments, AdbCommand::jointAnswerText(parts));
}
