// The battery's and the free space's readers and the status's one-shell question, on captured
// shapes of the headset's answers.
#include "adbtext.h"
#include "headsetfacts.h"
#include "headsetgauges.h"

#include <QtTest>

// The data tables carry this enum inside a QVariant, so QTest::addColumn and QFETCH need the type
// known to Qt's meta-type system.
Q_DECLARE_METATYPE(BatteryReading::Power)

namespace {

// The shape of Android 10's "dumpsys battery" on a headset.
QString batteryDump(const QString& power, const QString& status, const QString& level,
                    const QString& scale = QStringLiteral("  scale: 100\n"))
{
    // The four arguments are whole lines, with indentation and line end, so a case leaves a line
    // out by passing an empty string. The level and the scale stand after the health and present
    // lines, so a reader has to find its fields by name and not by place. The wireless line is
    // fixed at false; the power source comes from the first argument alone.
    return QStringLiteral("Current Battery Service state:\n") + power +
           QStringLiteral("  Wireless powered: false\n"
                          "  Max charging current: 500000\n"
                          "  Max charging voltage: 5000000\n"
                          "  Charging counter: 2893000\n") +
           status +
           QStringLiteral("  health: 2\n"
                          "  present: true\n") +
           level + scale +
           QStringLiteral("  voltage: 4123\n"
                          "  temperature: 290\n"
                          "  technology: Li-ion\n");
}

// These hold the two power lines as one piece. They differ in which line says true, which is what
// decides the power when the status doesn't.
const QString onUsb = QStringLiteral("  AC powered: false\n  USB powered: true\n");
const QString onAc = QStringLiteral("  AC powered: true\n  USB powered: false\n");
const QString unplugged = QStringLiteral("  AC powered: false\n  USB powered: false\n");

// The block size is 1 KiB, so the Available figure has to be multiplied by 1024 to give bytes.
const QString dfAnswer =
    QStringLiteral("Filesystem     1K-blocks     Used Available Use% Mounted on\n"
                   "/dev/block/dm-2 115609064 72356412  43252652  63% /data\n");

} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data fills a table first, and
// the slot without that ending then runs once for every row of it.
class TestHeadsetGauges : public QObject
{
    Q_OBJECT

private slots:
    void readsBattery_data();
    void readsBattery();
    void splitsTheStatusAnswers_data();
    void splitsTheStatusAnswers();
    void splitsTheFlowsParts_data();
    void splitsTheFlowsParts();
    void asksInOneShell();
};

void TestHeadsetGauges::readsBattery_data()
{
    // Columns must be added before the first row. Each row then streams its values in this order
    // and with exactly these types, or the test aborts.
    QTest::addColumn<QString>("dumpsys");
    QTest::addColumn<int>("percent"); // -1: unknown
    QTest::addColumn<BatteryReading::Power>("power");

    using P = BatteryReading::Power;
    const QString level78 = QStringLiteral("  level: 78\n");
    // The plain case: 78 of 100 is 78 per cent, and status 2 reads as charging.
    QTest::newRow("charging on USB")
        << batteryDump(onUsb, QStringLiteral("  status: 2\n"), level78) << 78 << P::Charging;
    QTest::newRow("full on AC") << batteryDump(onAc, QStringLiteral("  status: 5\n"),
                                               QStringLiteral("  level: 100\n"))
                                << 100 << P::Full;
    QTest::newRow("discharging") << batteryDump(unplugged, QStringLiteral("  status: 3\n"), level78)
                                 << 78 << P::OnBattery;
    // The status line outranks the power lines: USB says true here, yet status 4 makes it a
    // headset running on its battery.
    QTest::newRow("not charging though plugged")
        << batteryDump(onUsb, QStringLiteral("  status: 4\n"), level78) << 78 << P::OnBattery;
    // "Full" unplugged is a battery at 100 % that no longer takes a charge.
    QTest::newRow("full, unplugged")
        << batteryDump(unplugged, QStringLiteral("  status: 5\n"), QStringLiteral("  level: 100\n"))
        << 100 << P::OnBattery;
    // Status 1 decides nothing, so the reader falls back to the power lines, where one "true" is
    // enough for Charging.
    QTest::newRow("status unknown, the power lines tell")
        << batteryDump(onUsb, QStringLiteral("  status: 1\n"), level78) << 78 << P::Charging;
    // The same fallback with the status line missing: both power lines are there and say false,
    // which is a definite OnBattery and not Unknown.
    QTest::newRow("no status, unplugged")
        << batteryDump(unplugged, QString(), level78) << 78 << P::OnBattery;
    // With neither a status nor a power line the power is Unknown, while the level is still read.
    // The two results don't depend on each other.
    QTest::newRow("no status, no power lines")
        << QStringLiteral("Current Battery Service state:\n  present: true\n  level: 78\n") << 78
        << P::Unknown;
    // The level is a share of the scale: 39 of 50 is 78 per cent. A reader that took the level as
    // it stands would give 39.
    QTest::newRow("a scale other than 100")
        << batteryDump(onUsb, QStringLiteral("  status: 2\n"), QStringLiteral("  level: 39\n"),
                       QStringLiteral("  scale: 50\n"))
        << 78 << P::Charging;
    // A missing scale counts as 100, so level 78 stays 78.
    QTest::newRow("no scale: per cent")
        << batteryDump(onUsb, QStringLiteral("  status: 2\n"), level78, QString()) << 78
        << P::Charging;
    // 101 of 100 is not cut down to 100; the percentage is left unknown, and the power is still
    // read.
    QTest::newRow("level above the scale")
        << batteryDump(onUsb, QStringLiteral("  status: 2\n"), QStringLiteral("  level: 101\n"))
        << -1 << P::Charging;
    // A scale of zero can't be divided by, so it yields no percentage. This differs from a missing
    // scale, which counts as 100.
    QTest::newRow("scale zero") << batteryDump(onUsb, QStringLiteral("  status: 2\n"), level78,
                                               QStringLiteral("  scale: 0\n"))
                                << -1 << P::Charging;
    QTest::newRow("negative level")
        << batteryDump(unplugged, QStringLiteral("  status: 3\n"), QStringLiteral("  level: -1\n"))
        << -1 << P::OnBattery;
    QTest::newRow("no level") << batteryDump(unplugged, QStringLiteral("  status: 3\n"), QString())
                              << -1 << P::OnBattery;
    // "dumpsys battery set level 5" leaves a note line; the level then is the one set.
    QTest::newRow("updates stopped")
        << QStringLiteral("Current Battery Service state:\n"
                          "  (UPDATES STOPPED -- use 'reset' to restart)\n"
                          "  AC powered: false\n  USB powered: false\n"
                          "  status: 3\n  level: 5\n  scale: 100\n")
        << 5 << P::OnBattery;
    // Later systems print more blocks after the first; their fields are not the battery's.
    QTest::newRow("a later block's level is not read")
        << QStringLiteral("Current Battery Service state:\n"
                          "  USB powered: true\n  status: 2\n  level: 78\n"
                          "Battery Stats:\n  level: 12\n  status: 3\n")
        << 78 << P::Charging;
    // Without the "Current Battery Service state:" line there is no block to read, and both
    // results stay unknown.
    QTest::newRow("no such service")
        << QStringLiteral("Can't find service: battery\n") << -1 << P::Unknown;
    // These two lines would read as 78 and Charging below the heading. Without it they are
    // ignored, as they could belong to anything.
    QTest::newRow("fields outside the block")
        << QStringLiteral("  level: 78\n  status: 2\n") << -1 << P::Unknown;
    QTest::newRow("empty") << QString() << -1 << P::Unknown;
    // The carriage return stays at the end of a line that is split at the line feed, so headings,
    // numbers and "true" must be matched without it.
    QTest::newRow("CRLF line ends")
        << QStringLiteral("Current Battery Service state:\r\n  USB powered: true\r\n"
                          "  status: 2\r\n  level: 78\r\n  scale: 100\r\n")
        << 78 << P::Charging;
    // The padding alone is as long as the limit, so the dump in front of it takes the answer past
    // it. Nothing is read then, though the battery's fields stand at the very start.
    QTest::newRow("past the answer limit")
        << batteryDump(onUsb, QStringLiteral("  status: 2\n"), level78) +
               QString(adbAnswerLimitBytes, QLatin1Char(' '))
        << -1 << P::Unknown;
}

void TestHeadsetGauges::readsBattery()
{
    QFETCH(QString, dumpsys);
    QFETCH(int, percent);
    QFETCH(BatteryReading::Power, power);

    // The percentage is an optional; value_or(-1) turns a missing one into the table's mark for
    // unknown.
    const BatteryReading reading = readBattery(dumpsys);
    QCOMPARE(reading.percent.value_or(-1), percent);
    QCOMPARE(reading.power, power);
}

void TestHeadsetGauges::splitsTheStatusAnswers_data()
{
    QTest::addColumn<QString>("answer");
    // "Known" covers both installed and not installed. It is false just when the package's part
    // lets the reader decide neither.
    QTest::addColumn<bool>("installedKnown");
    QTest::addColumn<int>("percent");
    QTest::addColumn<qint64>("freeBytes"); // -1: unknown

    const QString battery =
        batteryDump(onUsb, QStringLiteral("  status: 2\n"), QStringLiteral("  level: 78\n"));
    // This answer gives the definite state "not installed". The rows that begin with it therefore
    // expect installedKnown to be true, whatever happens to the parts behind it.
    const QString none = QStringLiteral("\nDexopt state:\n"
                                        "  Unable to find package: com.Vormix.VormixViewer\n");
    // The markers are lines of their own, printed by the echo commands that asksInOneShell()
    // expects. The spelling here and there has to stay the same.
    const QString markB = QStringLiteral("::vormix-status-battery::\n");
    const QString markS = QStringLiteral("::vormix-status-space::\n");
    // 43252652 blocks of 1024 bytes are 44290715648 bytes, more than 32 bits hold, so the number
    // is made a qint64 before it is multiplied.
    QTest::newRow("all three") << none + markB + battery + markS + dfAnswer << true << 78
                               << qint64(43252652) * 1024;
    // The battery's text is complete here, yet it is not used: the two markers count together or
    // not at all.
    QTest::newRow("the space's marker missing: neither battery nor space")
        << none + markB + battery << true << -1 << qint64(-1);
    // The whole answer is then the package's, as it was before the markers.
    QTest::newRow("no marker: the package alone")
        << none + battery + dfAnswer << true << -1 << qint64(-1);
    // The "x " in front makes the first marker part of another line. The battery's marker is then
    // missing, and the proper space marker after it doesn't help.
    QTest::newRow("a marker within a line is not one")
        << none + QStringLiteral("x ::vormix-status-battery::\n") + battery + markS + dfAnswer
        << true << -1 << qint64(-1);
    // Both markers are present but swapped, which counts the same as a missing one.
    QTest::newRow("markers out of order")
        << none + markS + battery + markB + dfAnswer << true << -1 << qint64(-1);
    QTest::newRow("nothing") << QString() << false << -1 << qint64(-1);
    QTest::newRow("CRLF after the markers")
        << none + QStringLiteral("::vormix-status-battery::\r\n") + battery +
               QStringLiteral("::vormix-status-space::\r\n") + dfAnswer
        << true << 78 << qint64(43252652) * 1024;
    // An error from df lands in the space's part and gives no number. The battery's part, already
    // cut off by its markers, still reads 78.
    QTest::newRow("df refused") << none + markB + battery + markS +
                                       QStringLiteral("df: /data: Permission denied\n")
                                << true << 78 << qint64(-1);
}

void TestHeadsetGauges::splitsTheStatusAnswers()
{
    QFETCH(QString, answer);
    QFETCH(bool, installedKnown);
    QFETCH(int, percent);
    QFETCH(qint64, freeBytes);

    const StatusAnswers answers = splitStatusAnswers(answer);
    // Each part goes to its own reader, so a wrong cut shows up as a wrong or missing value. The
    // package name has to be the one in the table's "Unable to find package" line.
    const InstalledVersion viewer =
        readInstalledVersion(answers.packageDump, QStringLiteral("com.Vormix.VormixViewer"));
    QCOMPARE(viewer.state != InstalledVersion::State::Unknown, installedKnown);
    QCOMPARE(readBattery(answers.battery).percent.value_or(-1), percent);
    QCOMPARE(readAvailableBytes(answers.freeSpace).value_or(-1), freeBytes);
}

void TestHeadsetGauges::splitsTheFlowsParts_data()
{
    QTest::addColumn<QString>("tail");
    QTest::addColumn<bool>("allArrived");
    QTest::addColumn<QString>("systemLevel");
    QTest::addColumn<QString>("viewerPath");
    QTest::addColumn<QString>("storageRoot");
    // The space's part ends at the system's marker; without one after it, at the answer's end.
    QTest::addColumn<bool>("spaceAlone");

    // The expected values below keep their line end, "32\n" and not "32": the split hands the
    // parts over untrimmed.
    const QString system = QStringLiteral("::vormix-status-system::\n32\n");
    const QString path = QStringLiteral(
        "::vormix-status-path::\npackage:/data/app/~~a==/com.Vormix.VormixViewer-b==/base.apk\n");
    const QString storage = QStringLiteral("::vormix-status-storage::\n/sdcard\n");
    QTest::newRow("all") << system + path + storage << true << "32\n"
                         << "package:/data/app/~~a==/com.Vormix.VormixViewer-b==/base.apk\n"
                         << "/sdcard\n"
                         << true;
    // A viewer that isn't installed leaves an empty path between two markers that did arrive.
    // allArrived is what tells this empty path from that of an answer cut short.
    QTest::newRow("the viewer not installed")
        << system + QStringLiteral("::vormix-status-path::\n") + storage << true << "32\n"
        << ""
        << "/sdcard\n"
        << true;
    // Cut short: none of the three, and the space still ends at its own part.
    QTest::newRow("the storage's marker missing") << system + path << false << ""
                                                  << ""
                                                  << "" << true;
    // The system's and the storage's texts are both there, but one missing marker empties all
    // three parts.
    QTest::newRow("the path's marker missing") << system + storage << false << ""
                                               << ""
                                               << "" << true;
    QTest::newRow("only the system's marker") << system << false << ""
                                              << ""
                                              << "" << true;
    // The space's part runs up to the system's marker, which comes last here. It therefore takes
    // in the storage's and the path's lines and no longer equals the df answer.
    QTest::newRow("markers out of order") << storage + path + system << false << ""
                                          << ""
                                          << "" << false;
}

// The parts after the space are the flows': read only as a whole.
void TestHeadsetGauges::splitsTheFlowsParts()
{
    QFETCH(QString, tail);
    // The head is the same complete answer for every row, up to and including the space's text, so
    // the results differ by the tail alone.
    const QString head =
        QStringLiteral("Packages:\n") + QStringLiteral("::vormix-status-battery::\n") +
        batteryDump(onUsb, QStringLiteral("  status: 2\n"), QStringLiteral("  level: 78\n")) +
        QStringLiteral("::vormix-status-space::\n") + dfAnswer;

    const StatusAnswers answers = splitStatusAnswers(head + tail);
    QFETCH(bool, spaceAlone);
    // The comparison is itself compared with the column, so a row can also expect that the space's
    // part holds more than the df answer.
    QCOMPARE(answers.freeSpace == dfAnswer, spaceAlone);
    QTEST(answers.allArrived, "allArrived");
    QTEST(answers.systemLevel, "systemLevel");
    QTEST(answers.viewerPath, "viewerPath");
    QTEST(answers.storageRoot, "storageRoot");
}

void TestHeadsetGauges::asksInOneShell()
{
    // The commands are split at the spaces, so each ";" is an argument by itself. adb joins what
    // follows "shell" with spaces again, and one shell on the headset runs the commands in order
    // and expands $EXTERNAL_STORAGE. The outer parentheses keep the commas in the braces from
    // being taken as further macro arguments.
    QCOMPARE(statusQuestionArguments(QStringLiteral("1WMHH000000000"),
                                     QStringLiteral("com.Vormix.VormixViewer")),
             (QStringList{QStringLiteral("-s"), QStringLiteral("1WMHH000000000"),
                          QStringLiteral("shell")} +
              QStringLiteral("dumpsys package com.Vormix.VormixViewer ; "
                             "echo ::vormix-status-battery:: ; dumpsys battery ; "
                             "echo ::vormix-status-space:: ; df -k /data ; "
                             "echo ::vormix-status-system:: ; getprop ro.build.version.sdk ; "
                             "echo ::vormix-status-path:: ; pm path com.Vormix.VormixViewer ; "
                             "echo ::vormix-status-storage:: ; echo $EXTERNAL_STORAGE")
                  .split(QLatin1Char(' '))));
    // A single command has a single answer, so this question needs no markers.
    QCOMPARE(batteryQuestionArguments(QStringLiteral("1WMHH000000000")),
             (QStringList{QStringLiteral("-s"), QStringLiteral("1WMHH000000000"),
                          QStringLiteral("shell"), QStringLiteral("dumpsys"),
                          QStringLiteral("battery")}));
}

// The readers work on strings alone, so a QCoreApplication is enough and the test runs without a
// display. The moc output is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestHeadsetGauges)
#include "test_headsetgauges.moc"
