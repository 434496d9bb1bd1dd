// The support report: what it carries, private and plain, and the history of adb runs it holds.
#include "outsidetext.h"
#include "runhistory.h"
#include "supportreport.h"

#include <QtTest>

// Builds reports from made-up facts and checks the finished text, since that is what leaves the
// user's machine. Serials are shortened, home and program folders replaced and invisible marks
// removed, while log lines and adb runs keep their meaning. RunHistory feeds the report twice:
// runs() gives the newest runs that fit its limit, and serials() the serials seen in any recorded
// run, so that a serial can still be shortened elsewhere after its run has gone. The limits drop
// whole lines or whole runs, or one run's whole answer, and leave a note saying how much is
// missing.
Q_DECLARE_METATYPE(ReportHeadset)

class TestSupportReport : public QObject
{
    Q_OBJECT

private slots:
    void shortenedSerials_data();
    void shortenedSerials();
    void privatePaths_data();
    void privatePaths();
    void headsets_data();
    void headsets();
    void reportCarriesEverythingPrivateAndPlain();
    void logKeepsTheNewestWholeLinesWithinItsLimit();
    void historyKeepsTheNewestWholeRunsWithinItsLimit();
    void serialsOfRunsPastTheLimitAreStillShortened();
    void floodInOneRunLeavesOutItsAnswerWhole();
};

namespace {

const QString home = QStringLiteral("/home/ann");
// Lies inside the home folder on purpose, so that both replacements compete for the same text.
const QString program = QStringLiteral("/home/ann/Downloads/VormixOculusQuest");

LoggedLine line(const QString& text, int second = 0)
{
    // A fixed offset of one hour, not local time, keeps the expected text the same on any machine:
    // second 7 is printed as 12:05:07.120.
    return {QDateTime(QDate(2026, 12, 21), QTime(12, 5, second, 120), Qt::OffsetFromUTC, 3600),
            LogLevel::Info, text};
}

// Headsets, serials, log and adb runs are left unset; each test adds the ones it is about.
SupportFacts someFacts()
{
    SupportFacts facts;
    facts.programVersion = "1.2.3";
    facts.qtVersion = "5.15.8 (built with 5.15.8), xcb";
    facts.adbVersion = "Android Debug Bridge version 1.0.41";
    facts.systemVersion = "Debian GNU/Linux 12 (bookworm), linux 6.1.0-18-amd64, x86_64";
    facts.madeAt = QDateTime(QDate(2026, 12, 21), QTime(12, 30, 5), Qt::OffsetFromUTC, 3600);
    facts.homeFolders = QStringList{home};
    facts.programFolders = QStringList{program};
    return facts;
}

} // namespace

void TestSupportReport::shortenedSerials_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("shown");
    // Four characters, an ellipsis, then the last two: 1WMHH812345678 gives 1WMH, U+2026, 78.
    QTest::newRow("usb") << "1WMHH812345678" << QStringLiteral("1WMH\u202678");
    QTest::newRow("network") << "127.0.0.1:5555" << QStringLiteral("127.\u202655");
    // The shortest serial that changes. The result is seven characters long as well, but the E is
    // hidden.
    QTest::newRow("seven") << "ABCDEFG" << QStringLiteral("ABCD\u2026FG");
    // Four and two already cover all six characters, so there is nothing between them to hide.
    QTest::newRow("six stays") << "ABCDEF"
                               << "ABCDEF";
}

void TestSupportReport::shortenedSerials()
{
    QFETCH(QString, serial);
    QFETCH(QString, shown);
    QCOMPARE(shortenedSerial(serial), shown);
}

void TestSupportReport::privatePaths_data()
{
    QTest::addColumn<QStringList>("programFolders");
    QTest::addColumn<QStringList>("homeFolders");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    const QStringList programs{program};
    const QStringList homes{home};
    QTest::newRow("under the home") << programs << homes << "cannot read /home/ann/x.apk: gone"
                                    << "cannot read ~/x.apk: gone";
    QTest::newRow("the home itself") << programs << homes << "HOME=/home/ann"
                                     << "HOME=~";
    // The program folder has to win over the home folder that holds it; with the home replaced
    // first, this would read ~/Downloads/VormixOculusQuest/libexec/adb.
    QTest::newRow("program folder under the home")
        << programs << homes << "/home/ann/Downloads/VormixOculusQuest/libexec/adb: not found"
        << "<program folder>/libexec/adb: not found";
    QTest::newRow("in adb's arguments")
        << programs << homes
        << "adb (-s, X, install, -r, /home/ann/Downloads/VormixOculusQuest/Resources/a.apk)"
        << "adb (-s, X, install, -r, <program folder>/Resources/a.apk)";
    // A quote ends a path just as a slash or the end of the text does, so the bare home before the
    // closing quote is replaced too.
    QTest::newRow("quoted") << programs << homes << "'/home/ann/a b' and \"/home/ann\""
                            << "'~/a b' and \"~\"";
    // A folder matches only as a whole name. Here a letter or a dot follows it, so these are other
    // folders.
    QTest::newRow("another user's home stays") << programs << homes << "/home/anna/x /home/ann.old"
                                               << "/home/anna/x /home/ann.old";
    // The same rule at the front: a match may not begin in the middle of a longer path.
    QTest::newRow("inside another path stays") << programs << homes << "/mnt/home/ann/x"
                                               << "/mnt/home/ann/x";
    // The slash at the folder's end must not be swallowed with it, or the result would be
    // "<program folder>bin".
    QTest::newRow("a folder given with its slash")
        << QStringList{program + "/"} << homes << program + "/bin"
        << "<program folder>/bin";
    QTest::newRow("a link and its target")
        << QStringList{"/opt/vormix", "/srv/real/vormix"} << QStringList{"/home/ann", "/data/ann"}
        << "/opt/vormix/bin /srv/real/vormix/bin /data/ann/x"
        << "<program folder>/bin <program folder>/bin ~/x";
    // The root begins every absolute path and an empty name is found everywhere, so both are
    // passed over as folders to hide.
    QTest::newRow("the root hides nothing")
        << QStringList{"/"} << QStringList{"/", QString()} << "/usr/bin/adb"
        << "/usr/bin/adb";
    // The name ends in a letter outside ASCII: it must still match before a slash, and still not
    // match when another letter follows.
    QTest::newRow("a name in another script")
        << programs << QStringList{"/home/zoë"} << "/home/zoë/x /home/zoëa"
        << "~/x /home/zoëa";
}

void TestSupportReport::privatePaths()
{
    QFETCH(QStringList, programFolders);
    QFETCH(QStringList, homeFolders);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(withPrivatePaths(text, programFolders, homeFolders), shown);
}

void TestSupportReport::headsets_data()
{
    // QTest keeps column values as QVariant, which is why ReportHeadset is declared a metatype at
    // the top.
    QTest::addColumn<QList<ReportHeadset>>("headsets");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("none") << QList<ReportHeadset>{} << QStringList{"Headset: none listed"};
    QTest::newRow("one read by an Install")
        << QList<ReportHeadset>{{"1WMHH812345678", "device", "Quest 2", "Android API level 32"}}
        << QStringList{QStringLiteral(
               "Headset: Quest 2, system Android API level 32 (1WMH\u202678, device)")};
    QTest::newRow("two listed, each as known")
        << QList<ReportHeadset>{{"1WMHH812345678", "device", "Quest 2", "Android API level 32"},
                                {"2G0YC1ZF9876543", "unauthorized", QString(), QString()}}
        << QStringList{QStringLiteral(
                           "Headset: Quest 2, system Android API level 32 (1WMH\u202678, device)"),
                       QStringLiteral(
                           "Headset: model unknown, system unknown (2G0Y\u202643, unauthorized)")};
    // An empty state stands for a headset that is not in the listing now; what was read from it
    // earlier is still told.
    QTest::newRow("read, then unplugged")
        << QList<ReportHeadset>{{"1WMHH812345678", QString(), QString(), "Android API level 29"}}
        << QStringList{QStringLiteral("Headset: model unknown, system Android API level 29 "
                                      "(1WMH\u202678, not listed now)")};
}

void TestSupportReport::headsets()
{
    QFETCH(QList<ReportHeadset>, headsets);
    QFETCH(QStringList, lines);
    SupportFacts facts = someFacts();
    facts.headsets = headsets;
    // SupportFacts holds the serials in a list apart from the headsets, so both are filled from
    // the same column.
    for (const ReportHeadset& headset : headsets) {
        facts.serials.append(headset.serial);
    }
    const QString report = supportReport(facts);
    // Takes the text from the first line starting with "Headset" up to the next blank line. With
    // no such line, indexOf gives -1, the whole report is taken and the comparison fails.
    const QString told = report.mid(report.indexOf("\nHeadset") + 1);
    QCOMPARE(told.left(told.indexOf("\n\n")).split('\n'), lines);
}

void TestSupportReport::reportCarriesEverythingPrivateAndPlain()
{
    SupportFacts facts = someFacts();
    facts.headsets = {{"1WMHH812345678X", "device", "Quest 2", "Android API level 32"}};
    // U+200E and the isolates U+2068 and U+2069 are invisible direction marks. The second line
    // wraps them right around a serial, which must be found all the same.
    facts.log = {line(QStringLiteral("\u200eStarting Vormix Oculus Quest")),
                 line(QStringLiteral("\u200eCannot find \u20681WMHH812345678X\u2069 in "
                                     "/home/ann/Downloads/VormixOculusQuest/libexec/adb"),
                      7)};
    facts.adbRuns = QStringList{"2026-12-21 12:05:07.500 adb (-s, 1WMHH812345678, install, -r, "
                                "/home/ann/Downloads/VormixOculusQuest/Resources/a.apk) exit: 0",
                                "adb stdout: 1WMHH812345678X\tdevice"};
    // One serial holds the other: each is shortened as a whole.
    facts.serials = QStringList{"1WMHH812345678", "1WMHH812345678X", QString()};
    const QString report = supportReport(facts);

    QVERIFY2(report.startsWith("Vormix Oculus Quest 1.2.3\n"
                               "Qt: 5.15.8 (built with 5.15.8), xcb\n"
                               "adb: Android Debug Bridge version 1.0.41\n"
                               "System: Debian GNU/Linux 12 (bookworm), linux 6.1.0-18-amd64, "
                               "x86_64\n"
                               "Made: 2026-12-21 12:30:05.000 (UTC+01:00)\n"),
             qPrintable(report));
    QVERIFY(report.contains("\n2026-12-21 12:05:00.120 Starting Vormix Oculus Quest\n"));
    // The longer serial ends in 8X. Had the shorter one inside it been replaced first, a stray X
    // would be left after 78.
    QVERIFY2(report.contains(QStringLiteral("\n2026-12-21 12:05:07.120 Cannot find 1WMH\u20268X in "
                                            "<program folder>/libexec/adb\n")),
             qPrintable(report));
    QVERIFY(report.contains(QStringLiteral("(-s, 1WMH\u202678, install, -r, <program "
                                           "folder>/Resources/a.apk) exit: 0")));
    // Covers both serials, as the longer begins with the shorter.
    QVERIFY(!report.contains("1WMHH812345678"));
    QVERIFY(!report.contains("/home/ann"));
    // Removing the marks once more changes nothing, so the report holds none.
    QCOMPARE(report, withoutInvisibleMarks(report));
    QVERIFY(report.indexOf("== Log") < report.indexOf("== adb runs"));
}

void TestSupportReport::logKeepsTheNewestWholeLinesWithinItsLimit()
{
    SupportFacts facts = someFacts();
    // Enough lines to pass the limit whatever its value. Each takes 105 characters: 24 for the
    // time, 11 for the number, 70 of filling. With a limit of 10000 that would be 150 lines, or
    // 15750 characters.
    const int lines = reportLogLimit / 100 + 50;
    for (int i = 0; i < lines; ++i) {
        facts.log.append(line(QStringLiteral("line %1 ").arg(i, 5) + QString(70, 'x')));
    }
    const QString report = supportReport(facts);
    const QString logPart = report.mid(report.indexOf("== Log"),
                                       report.indexOf("\n\n== adb") - report.indexOf("== Log"));
    // The 200 leaves room for the heading and the note, which come on top of the kept lines.
    QVERIFY(logPart.size() <= reportLogLimit + 200);
    QVERIFY(logPart.contains(QStringLiteral("line %1 x").arg(lines - 1, 5)));
    // Skips the heading and the note, leaving log lines only; the count of left out lines below
    // depends on that.
    const QStringList kept = logPart.split('\n').mid(2);
    QVERIFY(!kept.isEmpty());
    // Whole lines only, the oldest kept one as whole as the newest.
    for (const QString& text : kept) {
        QVERIFY2(text.endsWith(QString(70, 'x')), qPrintable(text));
    }
    const int leftOut = lines - kept.size();
    QVERIFY(leftOut > 0);
    QVERIFY2(logPart.contains(QStringLiteral("[%1 older lines left out").arg(leftOut)),
             qPrintable(logPart.left(300)));
}

void TestSupportReport::historyKeepsTheNewestWholeRunsWithinItsLimit()
{
    RunHistory history(1000);
    const QDateTime at(QDate(2026, 12, 21), QTime(12, 0));
    // Each run takes at least 90 characters with its time, so forty come to 3600 or more against a
    // limit of 1000.
    for (int i = 0; i < 40; ++i) {
        history.record(at.addSecs(i), {"shell", "echo"},
                       {QStringLiteral("adb (shell, echo) run %1").arg(i),
                        "adb stderr: ", "adb stdout: " + QString(30, 'y')});
    }
    const QStringList runs = history.runs();
    QVERIFY(runs.first().startsWith("["));
    int size = 0;
    // The first entry is the note about older runs; it is neither a run nor counted in the limit.
    for (const QString& run : runs.mid(1)) {
        size += run.size();
        QVERIFY2(run.endsWith("adb stdout: " + QString(30, 'y')), qPrintable(run));
    }
    QVERIFY(size <= 1000);
    QVERIFY(runs.last().startsWith("2026-12-21 12:00:39.000 adb (shell, echo) run 39\n"));
    const int leftOut = 40 - (runs.size() - 1);
    QVERIFY(leftOut > 0);
    QVERIFY2(runs.first().startsWith(QStringLiteral("[%1 older runs left out").arg(leftOut)),
             qPrintable(runs.first()));
    QVERIFY(runs.first().contains("within 1000 characters"));
}

// The listing that named the serial has left the history; a kept -s run still names it.
void TestSupportReport::serialsOfRunsPastTheLimitAreStillShortened()
{
    RunHistory history(2000);
    const QDateTime at(QDate(2026, 12, 21), QTime(12, 0));
    history.record(at, {"devices"},
                   {"adb (devices) exit: 0", "adb stderr: ",
                    "adb stdout: List of devices attached\n2G0YC1ZF9876543\tdevice\n"});
    // Each of these takes over 125 characters, so thirty pass 3750 and push the listing out of a
    // history of 2000.
    for (int i = 0; i < 30; ++i) {
        history.record(at, {"-s", "1WMHH812345678", "shell", "getprop"},
                       {"adb (-s, 1WMHH812345678, shell, getprop) exit: 0",
                        "adb stderr: error: device '1WMHH812345678' not found", "adb stdout: "});
    }
    // A tab in another run's answer names no device.
    history.record(at, {"-s", "1WMHH812345678", "shell", "dumpsys"},
                   {"adb (-s, 1WMHH812345678, shell, dumpsys) exit: 0",
                    "adb stderr: ", "adb stdout: Packages\tpkg"});
    QVERIFY(!history.runs().join('\n').contains("2G0YC1ZF9876543"));
    // In the order first seen and once each, though the second serial was recorded 31 times. The
    // first comes from the listing's output, the second from the argument after -s.
    QCOMPARE(history.serials(), (QStringList{"2G0YC1ZF9876543", "1WMHH812345678"}));

    SupportFacts facts = someFacts();
    // Names the headset whose listing is gone, so only the serial kept by the history can get it
    // shortened here.
    facts.log = {line("error: device '2G0YC1ZF9876543' not found")};
    facts.adbRuns = history.runs();
    facts.serials = history.serials();
    const QString report = supportReport(facts);
    QVERIFY(report.contains(QStringLiteral("(-s, 1WMH\u202678, shell, getprop)")));
    QVERIFY(!report.contains("1WMHH812345678"));
    QVERIFY(!report.contains("2G0YC1ZF9876543"));
    // Taken for a serial because of the tab after it, this word would have been cut to Pack, an
    // ellipsis and es.
    QVERIFY(report.contains("Packages"));
}

void TestSupportReport::floodInOneRunLeavesOutItsAnswerWhole()
{
    // The long run would fit in 8000 by itself, so what it passes is the share allowed to one run,
    // not the limit of the history.
    RunHistory history(8000);
    const QDateTime at(QDate(2026, 12, 21), QTime(12, 0));
    history.record(at, {"-s", "S1", "shell", "dumpsys"},
                   {"adb (-s, S1, shell, dumpsys) exit: 0",
                    "adb stderr: ", "adb stdout: " + QString(5000, 'z')});
    history.record(at, {"-s", "S1", "shell", "df"},
                   {"adb (-s, S1, shell, df) exit: 0", "adb stderr: ", "adb stdout: 1%"});
    const QStringList runs = history.runs();
    // Two runs and no note in front: the long run keeps its place and its command line and loses
    // just the answer.
    QCOMPARE(runs.size(), 2);
    // 5026 is everything after the command line: a line break and "adb stderr: " make 13, a line
    // break and "adb stdout: " another 13, and the filling 5000.
    QCOMPARE(runs.first(), QStringLiteral("2026-12-21 12:00:00.000 adb (-s, S1, shell, dumpsys) "
                                          "exit: 0\n[adb's answer of 5026 characters left out: "
                                          "more than one run may take of the report]"));
    QVERIFY(runs.last().endsWith("adb stdout: 1%"));
}

QTEST_GUILESS_MAIN(TestSupportReport)
#include "test_supportreport.moc"
