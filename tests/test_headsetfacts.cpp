// The questions put to the headset and the readers of its answers, on captured shapes of them.
#include "adbcommands.h"
#include "adbtext.h"
#include "headsetfacts.h"

#include <QtTest>

// Checks both ends of the talk with the headset: the adb argument lists sent to it, and the
// readers that turn its textual answers into a version, an SDK level, free bytes, a file path or a
// digest. Each data-driven test has a table of answers paired with the value to be read, and a
// short body that fetches one row, calls the reader and compares. Figures that cannot be read come
// back as empty optionals, and the tables write these as -1. A joint answer is first split into
// one result per question, and each of these then goes through the same single-answer readers.
Q_DECLARE_METATYPE(InstalledVersion::State)
Q_DECLARE_METATYPE(VersionOrder)

namespace {

// The sample dumps below spell this name out instead of building it from the constant, so a change
// here needs the same change in them and in the expected command strings.
const QString viewer = QStringLiteral("com.Vormix.VormixViewer");

// The shape of Android 10's answer for an installed package, trimmed to the sections around it.
QString installedDump(const QString& codeLine, const QString& nameLine,
                      const QString& userLine = QStringLiteral(
                          "    User 0: ceDataInode=7311 installed=true hidden=false "
                          "suspended=false stopped=false notLaunched=false enabled=0"))
{
    // The wanted block stands among decoys: a beta package whose name begins with the wanted one
    // (code 99), a factory copy under the hidden packages (code 1), and bracketed names in
    // sections that hold no version. The code and name lines must bring their own line break, and
    // an empty string leaves the line out; the user line must come without one, since the text
    // after it starts with a break.
    return QStringLiteral("Key Set Manager:\n"
                          "  [com.Vormix.VormixViewer]\n"
                          "      Signing KeySets: 57\n"
                          "\n"
                          "Packages:\n"
                          "  Package [com.Vormix.VormixViewer.beta] (1f0e2d3):\n"
                          "    userId=10094\n"
                          "    versionCode=99 minSdk=23 targetSdk=29\n"
                          "    versionName=9.9\n"
                          "    lastUpdateTime=2020-01-01 00:00:09\n"
                          "  Package [com.Vormix.VormixViewer] (2d5a1c7):\n"
                          "    userId=10093\n"
                          "    pkg=Package{8b3f2e4 com.Vormix.VormixViewer}\n"
                          "    codePath=/data/app/com.Vormix.VormixViewer-1\n") +
           codeLine + nameLine +
           QStringLiteral("    splits=[base]\n"
                          "    apkSigningVersion=2\n") +
           userLine +
           QStringLiteral("\n"
                          "      gids=[3003]\n"
                          "\n"
                          "Hidden system packages:\n"
                          "  Package [com.Vormix.VormixViewer] (4c1b9a0):\n"
                          "    versionCode=1 minSdk=23 targetSdk=29\n"
                          "    versionName=0.1\n"
                          "    lastUpdateTime=2020-01-01 00:00:01\n"
                          "\n"
                          "Dexopt state:\n"
                          "  [com.Vormix.VormixViewer]\n"
                          "    path: /data/app/com.Vormix.VormixViewer-1/base.apk\n");
}

// Has no package block at all; the lines saying that the package cannot be found are what set this
// answer apart from one that says nothing, which has to read as Unknown.
const QString notInstalledDump = QStringLiteral("\n"
                                                "Dexopt state:\n"
                                                "  Unable to find package: "
                                                "com.Vormix.VormixViewer\n"
                                                "\n"
                                                "Compiler stats:\n"
                                                "  Unable to find package: "
                                                "com.Vormix.VormixViewer\n");

} // namespace

// Qt Test runs the private slots as tests, and before a test it calls the slot of the same name
// ending in _data, if there is one, to fill its table. The test then runs once for each row. The
// pairing goes by name alone, so renaming a test means renaming its _data slot too.
class TestHeadsetFacts : public QObject
{
    Q_OBJECT

private slots:
    // Has no _data slot, so it runs once.
    void arguments();
    void installedVersion_data();
    void installedVersion();
    void sdkLevel_data();
    void sdkLevel();
    void availableBytes_data();
    void availableBytes();
    void order_data();
    void order();
    void hugeAnswersTakeLinearTime_data();
    void hugeAnswersTakeLinearTime();
    void jointAnswers_data();
    void jointAnswers();
    void installedFile_data();
    void installedFile();
};

void TestHeadsetFacts::arguments()
{
    // The headset's serial comes right after -s and before the adb command, because -s is an
    // option of adb itself; whatever follows "shell" is run on the headset.
    QCOMPARE(packageDumpArguments("127.0.0.1:5555", viewer),
             (QStringList{"-s", "127.0.0.1:5555", "shell", "dumpsys", "package", viewer}));
    QCOMPARE(AdbCommand::onHeadset("1WMHH0", AdbCommand::sdkLevel()),
             (QStringList{"-s", "1WMHH0", "shell", "getprop", "ro.build.version.sdk"}));
    QCOMPARE(AdbCommand::onHeadset("1WMHH0", AdbCommand::dataFreeSpace()),
             (QStringList{"-s", "1WMHH0", "shell", "df", "-k", "/data"}));
    // One word after "shell", each part followed by its end and exit status.
    QCOMPARE(
        AdbCommand::installQuestions(viewer),
        (QStringList{"shell", "dumpsys package com.Vormix.VormixViewer; echo vormix-part-end-1 "
                              "$?; getprop ro.build.version.sdk; echo vormix-part-end-2 $?; "
                              "df -k /data; echo vormix-part-end-3 $?; pm path "
                              "com.Vormix.VormixViewer; echo vormix-part-end-4 $?"}));
    // The questions are parted by semicolons, so a later one is still asked when an earlier one
    // fails. $? must stand in the echo directly after its question, since it holds the status of
    // the last command only. The dollar signs have to reach the headset unexpanded, because its
    // own shell fills them in.
    QCOMPARE(AdbCommand::removalQuestions(viewer),
             (QStringList{"shell", "pm list packages com.Vormix.VormixViewer; echo "
                                   "vormix-part-end-1 $?; echo $EXTERNAL_STORAGE; echo "
                                   "vormix-part-end-2 $?"}));
    // The single quotes keep the headset's shell from expanding the tilde or splitting the path. A
    // quote inside the path would end them early, which is why installedFile checks that such a
    // path does not count as plain.
    QCOMPARE(AdbCommand::fileDigest("/data/app/~~a==/x-b==/base.apk"),
             (QStringList{"shell", "sha256sum '/data/app/~~a==/x-b==/base.apk'"}));
}

void TestHeadsetFacts::installedVersion_data()
{
    QTest::addColumn<QString>("dump");
    // A column of an enum type works only because the enum is declared as a metatype at the top:
    // Qt Test stores and fetches cells by their registered type.
    QTest::addColumn<InstalledVersion::State>("state");
    // A cell must have exactly its column's type, which Qt Test checks at run time. That is why
    // the rows write qint64(3): a bare 3 would be an int and stop the test.
    QTest::addColumn<qint64>("versionCode"); // -1: unknown
    QTest::addColumn<QString>("versionName");
    QTest::addColumn<QString>("lastUpdateTime");

    using S = InstalledVersion::State;
    // Shared by most rows, so that a row differs from the plain case only in the line it is about.
    const QString code3 = QStringLiteral("    versionCode=3 minSdk=23 targetSdk=29\n");
    const QString name = QStringLiteral("    versionName=1.0\n");
    // Expects an empty update time although the beta's block and the factory copy both carry one:
    // a time missing from the package's own block must not be filled from a neighbour's.
    QTest::newRow("installed: its own block, not the beta's or the factory copy")
        << installedDump(code3, name) << S::Installed << qint64(3) << "1.0" << QString();
    const QString updated = QStringLiteral("    firstInstallTime=2026-12-20 09:01:02\n"
                                           "    lastUpdateTime=2026-12-21 17:40:12\n");
    // The replacement covers the whole dump, so section headings and block headings end in CR as
    // well, and none of it may remain in the name or the time.
    QTest::newRow("line ends with CR") << installedDump(code3, name + updated).replace("\n", "\r\n")
                                       << S::Installed << qint64(3) << "1.0"
                                       << "2026-12-21 17:40:12";
    QTest::newRow("its update time, not the beta's or the factory copy's")
        << installedDump(code3, name + updated) << S::Installed << qint64(3) << "1.0"
        << "2026-12-21 17:40:12";
    QTest::newRow("update time empty") << installedDump(code3, name + "    lastUpdateTime=\n")
                                       << S::Installed << qint64(3) << "1.0" << QString();
    // The escape sequence would clear a terminal if the time were printed there. The whole value
    // is dropped, not cut at the bad character, while the version beside it is still read.
    QTest::newRow("update time with a control character")
        << installedDump(code3, name + "    lastUpdateTime=2026-12-21 17:40:12\x1b[2J\n")
        << S::Installed << qint64(3) << "1.0" << QString();
    // The value is 211 characters long: 11 for the date and its blank, then 200 sevens.
    QTest::newRow("update time past any time's length")
        << installedDump(code3, name + "    lastUpdateTime=2026-12-21 " + QString(200, '7') + "\n")
        << S::Installed << qint64(3) << "1.0" << QString();
    // The character is Unicode's right-to-left isolate, which would change the order in which the
    // text around it is displayed.
    QTest::newRow("update time beyond ASCII")
        << installedDump(code3, name + QString::fromUtf8("    lastUpdateTime=2026-12-21 \u2067x\n"))
        << S::Installed << qint64(3) << "1.0" << QString();
    // 8589934597 is 2 * 2^32 + 5, so a reader that went through 32 bits would report version 5.
    QTest::newRow("a long version code")
        << installedDump("    versionCode=8589934597\n", name) << S::Installed << qint64(8589934597)
        << "1.0" << QString();
    QTest::newRow("a name with blanks")
        << installedDump(code3, "    versionName=1.0 beta (build 7)\n") << S::Installed << qint64(3)
        << "1.0 beta (build 7)" << QString();
    // The word null printed in place of a name counts as no name, just like the missing line in
    // the next row.
    QTest::newRow("name printed as null") << installedDump(code3, "    versionName=null\n")
                                          << S::Installed << qint64(3) << "" << QString();
    QTest::newRow("no name line") << installedDump(code3, "") << S::Installed << qint64(3) << ""
                                  << QString();
    // State and version are separate findings: the block proves that the package is installed even
    // when its code cannot be read, and the name is still reported.
    QTest::newRow("code unreadable: installed, version unknown")
        << installedDump("    versionCode=three\n", name) << S::Installed << qint64(-1) << "1.0"
        << QString();
    QTest::newRow("no code line") << installedDump("", name) << S::Installed << qint64(-1) << "1.0"
                                  << QString();
    // The block is still there with code 3 and name 1.0, but installed=false for the one user
    // listed outweighs it, and the version found is not passed on.
    QTest::newRow("removed for its only user")
        << installedDump(code3, name,
                         "    User 0: ceDataInode=0 installed=false hidden=false stopped=true")
        << S::NotInstalled << qint64(-1) << "" << QString();
    QTest::newRow("not installed")
        << notInstalledDump << S::NotInstalled << qint64(-1) << "" << QString();
    // A block under the hidden packages does not count as an installation, so the answer that the
    // package cannot be found decides.
    QTest::newRow("only the factory copy")
        << QStringLiteral("Hidden system packages:\n"
                          "  Package [com.Vormix.VormixViewer] (4c1b9a0):\n"
                          "    versionCode=1 minSdk=23 targetSdk=29\n"
                          "\n") +
               notInstalledDump
        << S::NotInstalled << qint64(-1) << "" << QString();
    // The block's name merely begins with the wanted one, so it must not match. Nothing says that
    // the wanted package is absent either, hence Unknown and not NotInstalled.
    QTest::newRow("only another package's block")
        << QStringLiteral("Packages:\n"
                          "  Package [com.Vormix.VormixViewerX] (1):\n"
                          "    versionCode=5\n")
        << S::Unknown << qint64(-1) << "" << QString();
    QTest::newRow("empty answer") << "" << S::Unknown << qint64(-1) << "" << QString();
    // An error in place of an answer must not pass for a missing package: only a dump that speaks
    // about the package may give NotInstalled.
    QTest::newRow("no package service") << "Can't find service: package\n"
                                        << S::Unknown << qint64(-1) << "" << QString();
    QTest::newRow("shell error") << "/system/bin/sh: dumpsys: not found\n"
                                 << S::Unknown << qint64(-1) << "" << QString();
}

void TestHeadsetFacts::installedVersion()
{
    QFETCH(QString, dump);
    QFETCH(InstalledVersion::State, state);
    QFETCH(qint64, versionCode);
    QFETCH(QString, versionName);
    QFETCH(QString, lastUpdateTime);

    const InstalledVersion v = readInstalledVersion(dump, viewer);
    QCOMPARE(v.state, state);
    // -1 stands for an empty optional here, since a table cell holds a plain number.
    QCOMPARE(v.versionCode.value_or(-1), versionCode);
    // QString compares a null and an empty string as equal, so the rows may write either "" or
    // QString() for no text.
    QCOMPARE(v.versionName, versionName);
    QCOMPARE(v.lastUpdateTime, lastUpdateTime);
}

void TestHeadsetFacts::sdkLevel_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("level"); // -1: unknown
    QTest::newRow("Android 10") << "29\n" << 29;
    QTest::newRow("through a terminal") << "32\r\n" << 32;
    // getprop prints an empty line for a property that is not set, so a blank answer is an unknown
    // level and not level 0.
    QTest::newRow("unset property") << "\n" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("a word") << "Q\n" << -1;
    QTest::newRow("negative") << "-1\n" << -1;
    QTest::newRow("zero") << "0\n" << -1;
    // Too large for a 32-bit int; the level has to come out unknown and not wrapped round to some
    // other number.
    QTest::newRow("absurdly large") << "99999999999\n" << -1;
    // Two numbers leave open which one is the level, so neither is taken.
    QTest::newRow("two lines") << "29\n30\n" << -1;
}

void TestHeadsetFacts::sdkLevel()
{
    QFETCH(QString, answer);
    QFETCH(int, level);
    QCOMPARE(readSdkLevel(answer).value_or(-1), level);
}

void TestHeadsetFacts::availableBytes_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<qint64>("bytes"); // -1: unknown

    // df -k counts in blocks of 1024 bytes. The cast comes before the multiplication because
    // 113796064 * 1024 is 116527169536, far beyond a 32-bit int.
    QTest::newRow("toybox") << "Filesystem      1K-blocks    Used Available Use% Mounted on\n"
                               "/dev/block/dm-2 118005576 4209512 113796064   4% /data\n"
                            << qint64(113796064) * 1024;
    QTest::newRow("CRLF, no final line break")
        << "Filesystem 1K-blocks Used Available Use% Mounted on\r\n"
           "/dev/block/dm-2 100 60 40 60% /data"
        << qint64(40) * 1024;
    // A long device name pushes the figures to the next line, which then starts with the block
    // count. The reader must still take 31457280, the available blocks, and not a neighbouring
    // column.
    QTest::newRow("device name on a line of its own")
        << "Filesystem           1K-blocks      Used Available Use% Mounted on\n"
           "/dev/block/platform/soc/1d84000.ufshc/by-name/userdata\n"
           "                      52428800  20971520  31457280  40% /data\n"
        << qint64(31457280) * 1024;
    // A full disk is a known 0, which must stay distinct from the unknown -1.
    QTest::newRow("full") << "Filesystem 1K-blocks Used Available Use% Mounted on\n"
                             "/dev/block/dm-2 100 100 0 100% /data\n"
                          << qint64(0);
    // The row is chosen by its mount point, not by its place: the rows before and after /data
    // belong to other file systems.
    QTest::newRow("all file systems, /data among them")
        << "Filesystem 1K-blocks Used Available Use% Mounted on\n"
           "tmpfs 922680 428 922252 1% /dev\n"
           "/dev/block/dm-2 100 60 40 60% /data\n"
           "/dev/fuse 100 60 40 60% /storage/emulated\n"
        << qint64(40) * 1024;
    // The figures here are readable, but none is about /data, so none may stand in for it.
    QTest::newRow("several file systems, none /data")
        << "Filesystem 1K-blocks Used Available Use% Mounted on\n"
           "tmpfs 922680 428 922252 1% /dev\n"
           "tmpfs 922680 0 922680 0% /mnt\n"
        << qint64(-1);
    // Sizes such as 9.8G are rounded and cannot give an exact number of bytes, so they are refused
    // and not converted.
    QTest::newRow("old toolbox: rounded sizes") << "Filesystem Size Used Free Blksize\n"
                                                   "/data 21.9G 12.1G 9.8G 4096\n"
                                                << qint64(-1);
    QTest::newRow("human-readable") << "Filesystem Size Used Avail Use% Mounted on\n"
                                       "/dev/block/dm-43 24G 23G 1.0G 96% /data\n"
                                    << qint64(-1);
    QTest::newRow("header only") << "Filesystem 1K-blocks Used Available Use% Mounted on\n"
                                 << qint64(-1);
    QTest::newRow("refused") << "df: /data: Permission denied\n" << qint64(-1);
    QTest::newRow("no figure") << "Filesystem 1K-blocks Used Available Use% Mounted on\n"
                                  "/dev/block/dm-2 - - - 0% /data\n"
                               << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

void TestHeadsetFacts::availableBytes()
{
    QFETCH(QString, answer);
    QFETCH(qint64, bytes);
    QCOMPARE(readAvailableBytes(answer).value_or(-1), bytes);
}

void TestHeadsetFacts::order_data()
{
    QTest::addColumn<qint64>("installed"); // -1: unknown
    QTest::addColumn<qint64>("shipped");
    QTest::addColumn<VersionOrder>("order");
    QTest::newRow("older") << qint64(1) << qint64(2) << VersionOrder::Older;
    QTest::newRow("same") << qint64(2) << qint64(2) << VersionOrder::Same;
    QTest::newRow("newer") << qint64(3) << qint64(2) << VersionOrder::Newer;
    // 2^32 against 2^32 - 1: cut to 32 bits the first would become 0 and seem older. The cast to
    // qint64 precedes the shift, as shifting a 32-bit int by 32 is undefined.
    QTest::newRow("beyond 32 bits")
        << (qint64(1) << 32) << qint64(0xffffffff) << VersionOrder::Newer;
    QTest::newRow("installed unknown") << qint64(-1) << qint64(2) << VersionOrder::Unknown;
    QTest::newRow("shipped unknown") << qint64(2) << qint64(-1) << VersionOrder::Unknown;
}

void TestHeadsetFacts::order()
{
    QFETCH(qint64, installed);
    QFETCH(qint64, shipped);
    QFETCH(VersionOrder, order);
    // Turns the table's -1 back into the empty optional that the comparison takes for an unknown
    // code, so the two unknown rows do not compare -1 as a number.
    auto known = [](qint64 v) { return v < 0 ? std::nullopt : std::optional<qint64>(v); };
    QCOMPARE(compareVersionCodes(known(installed), known(shipped)), order);
}

void TestHeadsetFacts::hugeAnswersTakeLinearTime_data()
{
    // Which reader, the answer, and what it reads: the version code, the level or the bytes;
    // -1: unknown.
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<qint64>("value");

    const int limit = adbAnswerLimitBytes;
    // Without a count it appends whole lines while the text still fits the limit, so the result
    // may end a little short of it but never beyond. With a count it appends exactly that many and
    // ignores the limit. The order of the two conditions matters: the count is decremented only
    // once the first has failed, so -1 stays negative while filling.
    auto filled = [limit](QString text, const QString& line, int lines = -1) {
        while ((lines < 0 && text.size() + line.size() <= limit) || lines-- > 0) {
            text += line;
        }
        return text;
    };
    // A regular expression built for each line took 16 s for the first.
    const QString block = "Packages:\n  Package [com.example.app] (1f2e3d):\n    versionCode=7 "
                          "minSdk=23\n";
    const QString userLine = "    User 0: ceDataInode=0 installed=true\n";
    // The code 7 stands near the top of the text, yet -1 is expected, and the test then also
    // demands the state Unknown.
    QTest::newRow("dumpsys: a block of 1 000 000 lines, 12 MB")
        << "dumpsys" << filled(block, "    User 0: ce\n", 1000000) << qint64(-1);
    QTest::newRow("dumpsys: a block of user lines up to the limit")
        << "dumpsys" << filled(block, userLine) << qint64(7);
    // The same text as in the row before, padded with blanks to one character over the limit. The
    // pair fixes the boundary: the limit itself is still read, one more is refused whole.
    QTest::newRow("dumpsys: one character past the limit")
        << "dumpsys" << filled(block, userLine).leftJustified(limit + 1) << qint64(-1);
    const QString header = "Filesystem 1K-blocks Used Available Use% Mounted on\n";
    QTest::newRow("df: rows up to the limit")
        << "df" << filled(header, "/dev/block/dm-3 1000 10 990 1% /data\n") << qint64(990 * 1024);
    // The last line is one huge run of words without a line break, so the cost of taking a single
    // line apart is measured as well as the cost of many lines.
    QTest::newRow("df: one row, then one line of words up to the limit")
        << "df" << filled(header + "/dev/block/dm-3 1000 10 990 1% /data\n", "1% ")
        << qint64(990 * 1024);
    // The blanks follow /data on the same line, so the mount point must still be recognised with a
    // long tail behind it.
    QTest::newRow("df: blanks up to the limit")
        << "df" << filled(header + "/dev/block/dm-3 1000 10 990 1% /data", " ")
        << qint64(990 * 1024);
    // The two digits bring the text to exactly the limit; the next row has one blank more and must
    // be refused.
    QTest::newRow("getprop: blanks up to the limit")
        << "getprop" << QString(limit - 2, ' ') + "29" << qint64(29);
    QTest::newRow("getprop: past the limit")
        << "getprop" << QString(limit - 1, ' ') + "29" << qint64(-1);
    // The level read from the second part of an install's questions.
    QTest::newRow("joint: a first answer of false ends up to the limit")
        << "joint"
        << filled("", "vormix-part-end-1 0\nvormix-part-end-2 0\n", (limit - 200) / 40) +
               "vormix-part-end-1 0\n29\nvormix-part-end-2 0\nvormix-part-end-3 0\n"
               "vormix-part-end-4 0\n"
        << qint64(29);
}

void TestHeadsetFacts::hugeAnswersTakeLinearTime()
{
    QFETCH(QString, reader);
    QFETCH(QString, answer);
    QFETCH(qint64, value);

    // Far above what a linear read takes on a slow machine under the sanitizers.
    constexpr qint64 limitMs = 30000;
    // The time taken includes converting the joint answer to UTF-8 and splitting it, not the
    // reader alone. It is read before the comparisons, so these do not count.
    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> read;
    if (reader == "dumpsys") {
        const InstalledVersion v = readInstalledVersion(answer, "com.example.app");
        // A failed comparison returns from the test at once, so the timing line further down is
        // not printed then.
        QCOMPARE(v.state,
                 value < 0 ? InstalledVersion::State::Unknown : InstalledVersion::State::Installed);
        read = v.versionCode;
    } else if (reader == "df") {
        read = readAvailableBytes(answer);
    } else if (reader == "joint") {
        AdbRunResult run;
        run.started = true;
        run.standardOutput = answer.toUtf8();
        const QVector<AdbRunResult> parts =
            AdbCommand::jointAnswers(run, AdbCommand::InstallQuestionCount);
        // The part is picked by its index in the questions' order, so it has to match the place of
        // the SDK question in the joint command.
        read = readSdkLevel(QString::fromUtf8(parts[AdbCommand::SystemLevel].standardOutput));
    } else {
        read = readSdkLevel(answer);
    }
    const qint64 ms = clock.elapsed();
    QCOMPARE(read.value_or(-1), value);
    // Printed before the check of the limit, so a run that was too slow still shows its size and
    // time.
    qInfo("%s: %d characters, %lld ms", QTest::currentDataTag(), answer.size(),
          static_cast<long long>(ms));
    QVERIFY2(ms < limitMs, qPrintable(QString::number(ms)));
}

void TestHeadsetFacts::jointAnswers_data()
{
    // adb's answer to three joint questions, how the run ended, and each part as read: its exit
    // status and answer, "unknown" where the part's end was not seen.
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QStringList>("parts");

    // The tail shared by the rows whose parts all succeed: the end of the first part, then the
    // second and third answers with their ends. A row puts its own first answer in front.
    const QByteArray ends = "vormix-part-end-1 0\nB\nvormix-part-end-2 0\nC\nvormix-part-end-3 0\n";
    QTest::newRow("every part") << "A\n" + ends << 0 << false
                                << QStringList{"0 A\n", "0 B\n", "0 C\n"};
    // The second question printed nothing and ended with 127, so its cell is "127 " with nothing
    // after the blank. The explicit QByteArray is needed because Qt Test takes a bare literal for
    // a QString.
    QTest::newRow("a part that failed")
        << QByteArray("A\nvormix-part-end-1 0\nvormix-part-end-2 127\nC\nvormix-part-end-3 0\n")
        << 0 << false << QStringList{"0 A\n", "127 ", "0 C\n"};
    // A headset's answer may hold the ends' text; the real ends come after it.
    QTest::newRow("false ends in the first answer")
        << "vormix-part-end-3 5\nvormix-part-end-2 5\nvormix-part-end-1 5\nA\n" + ends << 0 << false
        << QStringList{"0 vormix-part-end-3 5\nvormix-part-end-2 5\nvormix-part-end-1 5\nA\n",
                       "0 B\n", "0 C\n"};
    // An end is found even in the middle of a line, when the answer before it has no final line
    // break: "29vormix-part-end-2 0" gives the answer 29.
    QTest::newRow("an answer without its line break")
        << QByteArray("Avormix-part-end-1 0\n29vormix-part-end-2 0\nvormix-part-end-3 0\n") << 0
        << false << QStringList{"0 A", "0 29", "0 "};
    QTest::newRow("the answer ends in the second part")
        << QByteArray("A\nvormix-part-end-1 0\nB\n") << 0 << false
        << QStringList{"0 A\n", "unknown", "unknown"};
    // With the second end missing, nothing shows where B's answer stops and C's begins. The third
    // part is therefore unknown too, although its own end was seen.
    QTest::newRow("no end after a missing one")
        << QByteArray("A\nvormix-part-end-1 0\nB\nC\nvormix-part-end-3 0\n") << 0 << false
        << QStringList{"0 A\n", "unknown", "unknown"};
    QTest::newRow("the run failed")
        << QByteArray() << 1 << false << QStringList{"unknown", "unknown", "unknown"};
    QTest::newRow("the answer was cut")
        << QByteArray() << 0 << true << QStringList{"unknown", "unknown", "unknown"};
    // An end with an unreadable status still marks the border between two parts: only the first
    // part is lost, and the second starts in the right place.
    QTest::newRow("a status that is no number")
        << QByteArray("A\nvormix-part-end-1 x\nB\nvormix-part-end-2 0\nC\nvormix-part-end-3 0\n")
        << 0 << false << QStringList{"unknown", "0 B\n", "0 C\n"};
}

// Each part reads as a run of its own; a part not seen keeps a failure, so that only its figure is
// unknown.
void TestHeadsetFacts::jointAnswers()
{
    QFETCH(QByteArray, out);
    QFETCH(int, exitCode);
    QFETCH(bool, cut);
    QFETCH(QStringList, parts);
    AdbRunResult run;
    run.started = true;
    run.exitCode = exitCode;
    run.answerCut = cut;
    run.standardOutput = out;
    // Set for every row, so the loop can check which parts the error text is handed to.
    run.standardError = "err\n";

    const QVector<AdbRunResult> answers = AdbCommand::jointAnswers(run, 3);
    // Must come before the loop: a failure here returns, so the loop never indexes past the parts
    // that exist.
    QCOMPARE(answers.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const AdbRunResult& part = answers[i];
        // A part may report its failure in either way, by a status other than 0 or by being marked
        // as cut; the test accepts both.
        const bool failed = part.exitCode != 0 || part.answerCut;
        if (parts[i] == "unknown") {
            QVERIFY2(failed, qPrintable(QString::number(i)));
            QCOMPARE(part.standardOutput, QByteArray());
            continue;
        }
        // Builds the same form as the table's cells, the status, a blank and then the raw answer,
        // so one comparison covers both.
        QCOMPARE(QString::number(part.exitCode) + ' ' + QString::fromUtf8(part.standardOutput),
                 parts[i]);
        // The run's errors go with a part that failed only.
        QCOMPARE(part.standardError, failed ? QByteArray("err\n") : QByteArray());
    }
}

void TestHeadsetFacts::installedFile_data()
{
    QTest::addColumn<QString>("pmPath");
    // The cell holds what is left after the check for a plain path, so an empty one means either
    // that no path was read or that the path read was refused.
    QTest::addColumn<QString>("path"); // read, and empty unless plain
    QTest::addColumn<QString>("sha256sum");
    QTest::addColumn<QString>("digest");

    // A SHA-256 digest is 256 bits, which makes 64 hexadecimal digits; the rows below vary this
    // length by one and change the case.
    const QString hex(64, 'a');
    QTest::newRow("Android 11")
        << "package:/data/app/~~Yq3w==/com.Vormix.VormixViewer-Lr7Q==/base.apk\r\n"
        << "/data/app/~~Yq3w==/com.Vormix.VormixViewer-Lr7Q==/base.apk"
        << hex + "  /data/app/x/base.apk\n"
        << hex;
    // Only the base file counts, so the split beside it does not make the answer ambiguous. The
    // digest is accepted here without a file name after it.
    QTest::newRow("splits beside the base")
        << "package:/data/app/v-1/base.apk\npackage:/data/app/v-1/split_config.arm64_v8a.apk\n"
        << "/data/app/v-1/base.apk" << hex << hex;
    // With two base files nothing tells which one is in use, so no path is given. The digest in
    // capitals is refused too, as sha256sum prints small letters.
    QTest::newRow("two bases") << "package:/data/app/v-1/base.apk\npackage:/data/app/v-2/base.apk\n"
                               << "" << hex.toUpper() + "  f\n"
                               << QString();
    QTest::newRow("not installed") << ""
                                   << ""
                                   << "sha256sum: f: No such file or directory\n"
                                   << QString();
    // Read, but never put in a command.
    QTest::newRow("a quote in the path") << "package:/data/app/v'; reboot; '/base.apk\n"
                                         << "" << hex.left(63) + "  f\n"
                                         << QString();
    // The path starts in /data/app but its two steps up lead to /sdcard, so a check of the
    // beginning alone would not do. The digest has 65 digits, one too many, and must not be cut to
    // fit.
    QTest::newRow("a path that climbs") << "package:/data/app/../../sdcard/base.apk\n"
                                        << "" << hex + "0  f\n"
                                        << QString();
    QTest::newRow("a relative path") << "package:data/app/v-1/base.apk\n"
                                     << "" << hex << hex;
}

void TestHeadsetFacts::installedFile()
{
    QFETCH(QString, pmPath);
    QFETCH(QString, path);
    QFETCH(QString, sha256sum);
    const QString read = readBaseApkPath(pmPath);
    // An empty path gives an empty string whichever way the check goes, so the rows without a path
    // need no case of their own.
    QCOMPARE(AdbCommand::isPlainHeadsetPath(read) ? read : QString(), path);
    // QTEST fetches the expected value from the named column itself, which is why digest has no
    // QFETCH above.
    QTEST(readSha256(sha256sum), "digest");
}

// Supplies main with a QCoreApplication and no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestHeadsetFacts)
#include "test_headsetfacts.moc"
