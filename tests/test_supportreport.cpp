// The support report: what it carries, and that no whole serial is left in it.
#include "runhistory.h"
#include "supportreport.h"

#include <QtTest>

class TestSupportReport : public QObject
{
    Q_OBJECT

private slots:
    void shortenedSerials_data();
    void shortenedSerials();
    void reportCarriesEverythingWithoutWholeSerials();
    void historyKeepsTheNewestWithinItsLimit();
};

void TestSupportReport::shortenedSerials_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("shown");
    QTest::newRow("usb") << "1WMHH812345678" << QStringLiteral("1WMH\u202678");
    QTest::newRow("network") << "127.0.0.1:5555" << QStringLiteral("127.\u202655");
    QTest::newRow("seven") << "ABCDEFG" << QStringLiteral("ABCD\u2026FG");
    QTest::newRow("six stays") << "ABCDEF"
                               << "ABCDEF";
}

void TestSupportReport::shortenedSerials()
{
    QFETCH(QString, serial);
    QFETCH(QString, shown);
    QCOMPARE(shortenedSerial(serial), shown);
}

void TestSupportReport::reportCarriesEverythingWithoutWholeSerials()
{
    SupportFacts facts;
    facts.programVersion = "1.2.3";
    facts.adbVersion = "Android Debug Bridge version 1.0.41";
    facts.headsetModel = "Quest 2";
    facts.log = "Starting\nCannot find 1WMHH812345678X";
    facts.adbRuns = QStringList{"adb (\"-s\", \"1WMHH812345678\", \"install\") exit: 0",
                                "adb stdout: 1WMHH812345678X\tdevice"};
    // One serial holds the other: each is shortened as a whole.
    facts.serials = QStringList{"1WMHH812345678", "1WMHH812345678X", QString()};
    const QString report = supportReport(facts);

    QVERIFY(report.contains("Vormix Oculus Quest 1.2.3"));
    QVERIFY(report.contains("Android Debug Bridge version 1.0.41"));
    QVERIFY(report.contains("Quest 2, system unknown"));
    QVERIFY(report.contains("Starting\n"));
    QVERIFY(report.contains("\"install\") exit: 0"));
    QVERIFY(!report.contains("1WMHH812345678"));
    QVERIFY(report.contains(QStringLiteral("Cannot find 1WMH\u20268X")));
    QVERIFY(report.contains(QStringLiteral("\"-s\", \"1WMH\u202678\"")));
    QVERIFY(report.indexOf("== Log") < report.indexOf("== adb runs"));
}

void TestSupportReport::historyKeepsTheNewestWithinItsLimit()
{
    // A flood in one run is cut to a share of the history and said so.
    recordAdbRun({"first run", QString(runHistoryLimit, QLatin1Char('x'))});
    QStringList runs = recordedAdbRuns();
    QCOMPARE(runs.size(), 1);
    QVERIFY(runs.first().startsWith("first run\nxxx"));
    QVERIFY(runs.first().size() < runHistoryLimit / 4);
    QVERIFY(runs.first().contains("more characters]"));

    for (int i = 0; i < 100; ++i) {
        recordAdbRun({QStringLiteral("run %1").arg(i), QString(20000, QLatin1Char('y'))});
    }
    runs = recordedAdbRuns();
    int size = 0;
    for (const QString& run : runs) {
        size += run.size();
    }
    QVERIFY(size <= runHistoryLimit);
    QVERIFY(runs.last().startsWith("run 99\n"));
    QVERIFY(!runs.first().startsWith("first run"));
}

QTEST_GUILESS_MAIN(TestSupportReport)
#include "test_supportreport.moc"
