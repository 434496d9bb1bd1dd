// What the status line says of the viewer on the ready headset: the query beside the flows, and
// its words.

#include "adbsession.h"
#include "adbtext.h"
#include "apkbuilder.h"
#include "apkmanifest.h"
#include "deliveredfolder.h"
#include "flowrunner.h"
#include "headsetgauges.h"
#include "serverprobe.h"
#include "serverstandin.h"
#include "shippedpackage.h"
#include "vieweronheadset.h"
#include "windowwords.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>

Q_DECLARE_METATYPE(InstalledVersion::State)
Q_DECLARE_METATYPE(ApkManifest::Read)
Q_DECLARE_METATYPE(ApkManifest)
Q_DECLARE_METATYPE(BatteryReading::Power)

using Runs = QList<QStringList>;

namespace {

// The status's one shell: the viewer's package, the battery, the free space.
const QStringList dumpRun = statusQuestionArguments("S1", "com.Vormix.VormixViewer");

InstalledVersion installed(std::optional<qint64> code, const QString& name)
{
    return {InstalledVersion::State::Installed, code, name};
}

ApkManifest shipped(qint64 code, const QString& name)
{
    ApkManifest manifest;
    manifest.read = ApkManifest::Read::Ok;
    manifest.versionCode = code;
    manifest.versionName = name;
    return manifest;
}

} // namespace

class TestViewerOnHeadset : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void waitsForTheFlowsVerdict();
    void readsTheBatteryAgainAlone();
    void asksOnlyWhereTheClientHarmsNoServer_data();
    void asksOnlyWhereTheClientHarmsNoServer();
    void words_data();
    void words();
    void shippedPackageFollowsTheFile();
};

void TestViewerOnHeadset::answers_data()
{
    QTest::addColumn<QString>("plan");
    QTest::addColumn<InstalledVersion::State>("state");
    QTest::addColumn<qint64>("versionCode");

    using S = InstalledVersion::State;
    QTest::newRow("installed")
        << "out=Packages:\\n  Package [com.Vormix.VormixViewer] (1):\\n    versionCode=7 "
           "minSdk=23\\n    versionName=2.0\\n"
        << S::Installed << qint64(7);
    QTest::newRow("not installed")
        << "out=Dexopt state:\\n  Unable to find package: com.Vormix.VormixViewer\\n"
        << S::NotInstalled << qint64(-1);
    QTest::newRow("adb fails") << "err=error: device offline\\n\nexit=1" << S::Unknown
                               << qint64(-1);
    QTest::newRow("adb hangs past the time limit") << "delay=60000" << S::Unknown << qint64(-1);
    QTest::newRow("adb crashes") << "crash=1" << S::Unknown << qint64(-1);
    // Blanks after the block up to the limit are read; one more and nothing is.
    const QString block =
        "Packages:\n  Package [com.Vormix.VormixViewer] (1):\n    versionCode=7\n";
    // The scripted shell's echo of the status's last word ends the answer and counts as well.
    const int room = adbAnswerLimitBytes - block.size() - QString("$EXTERNAL_STORAGE\n").size();
    QTest::newRow("an answer at the limit")
        << "out=" + QString(block).replace("\n", "\\n") + QString(room, ' ') << S::Installed
        << qint64(7);
    QTest::newRow("an answer past the limit")
        << "out=" + QString(block).replace("\n", "\\n") + QString(room + 1, ' ') << S::Unknown
        << qint64(-1);
}

// One query on a process of its own; a failed one says nothing but that it is unknown.
void TestViewerOnHeadset::answers()
{
    QFETCH(QString, plan);
    DeliveredFolder folder;
    QVERIFY(folder.writePlan("run -s S1 shell dumpsys\n" + plan + "\n"));
    ViewerOnHeadset viewer(folder.adbFile(), nullptr);
    viewer.setTimeLimit(500);
    QSignalSpy answered(&viewer, &ViewerOnHeadset::answered);

    viewer.ask("S1");
    QVERIFY(answered.wait(10000));
    QCOMPARE(answered.first().at(0).toString(), QString("S1"));
    const auto version = answered.first().at(1).value<InstalledVersion>();
    QTEST(version.state, "state");
    QTEST(version.versionCode.value_or(-1), "versionCode");
    QCOMPARE(folder.journal(), Runs{dumpRun});
}

// Asked while a flow runs, it waits for the verdict, then asks; a headset that is no longer the
// ready one is not asked about.
void TestViewerOnHeadset::waitsForTheFlowsVerdict()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") +
                             "run -s S1 install\nout=Success\\n\nwait_for_file=release\n"));
    ChildProcess process;
    AdbSession session(&process);
    FlowRunner flows(&session, {folder.adbFile(), folder.apkFile(), false});
    ViewerOnHeadset viewer(folder.adbFile(), &flows);
    QSignalSpy answered(&viewer, &ViewerOnHeadset::answered);
    QSignalSpy started(&flows, &FlowRunner::runStarted);
    QSignalSpy finished(&flows, &FlowRunner::finished);

    QVERIFY(flows.start(PackageOperation::Install));
    QVERIFY(started.wait(10000));
    viewer.ask("S1");
    const int runsDuringTheFlow = folder.journal().size();
    QFile release(folder.root() + "/libexec/release");
    QVERIFY(release.open(QIODevice::WriteOnly));
    QVERIFY(finished.wait(10000));
    QVERIFY(answered.wait(10000));

    const Runs journal = folder.journal();
    // The flow asks in a shell run of its own; this question waited.
    QCOMPARE(journal.mid(0, runsDuringTheFlow).count(dumpRun), 0);
    QCOMPARE(journal.last(), dumpRun);
    QCOMPARE(answered.size(), 1);

    // No headset is ready now: the next verdict asks nothing.
    viewer.ask(QString());
    QVERIFY(flows.start(PackageOperation::Install));
    QVERIFY(finished.wait(10000));
    QVERIFY(!answered.wait(300));
}

// The viewer, the battery and the space come from one run; then, at the interval the test sets,
// the battery alone, until no headset is wanted.
void TestViewerOnHeadset::readsTheBatteryAgainAlone()
{
    const auto escaped = [](QString text) { return text.replace("\n", "\\n"); };
    const QString battery = "Current Battery Service state:\n  USB powered: %1\n  status: %2\n"
                            "  level: %3\n  scale: 100\n";
    const QString df = "Filesystem     1K-blocks     Used Available Use% Mounted on\n"
                       "/dev/block/dm-2 115609064 72356412  43252652  63% /data\n";
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(
        "run -s S1 shell dumpsys battery\nout=" + escaped(battery.arg("true", "2", "80")) +
        "\nrun -s S1 shell dumpsys package\nout=" +
        escaped("Packages:\n  Package [com.Vormix.VormixViewer] (1):\n    versionCode=7\n"
                "::vormix-status-battery::\n" +
                battery.arg("false", "3", "78") + "::vormix-status-space::\n" + df) +
        "\n"));
    ViewerOnHeadset viewer(folder.adbFile(), nullptr);
    viewer.setBatteryInterval(50);
    QSignalSpy gauges(&viewer, &ViewerOnHeadset::gaugesRead);
    QSignalSpy answered(&viewer, &ViewerOnHeadset::answered);
    int gaugesBeforeTheViewer = -1;
    connect(&viewer, &ViewerOnHeadset::answered, this,
            [&] { gaugesBeforeTheViewer = gauges.size(); });

    viewer.ask("S1");
    QVERIFY(answered.wait(10000));
    QCOMPARE(gaugesBeforeTheViewer, 1);
    QCOMPARE(answered.first().at(1).value<InstalledVersion>().versionCode.value_or(-1), qint64(7));
    const auto first = gauges.first().at(1).value<HeadsetGauges>();
    QCOMPARE(gauges.first().at(2).toBool(), true);
    QCOMPARE(first.battery.percent.value_or(-1), 78);
    QCOMPARE(first.battery.power, BatteryReading::Power::OnBattery);
    QCOMPARE(first.freeBytes.value_or(-1), qint64(43252652) * 1024);

    QTRY_COMPARE_WITH_TIMEOUT(gauges.size(), 3, 10000);
    for (int i = 1; i < 3; ++i) {
        const auto again = gauges.at(i).at(1).value<HeadsetGauges>();
        QCOMPARE(gauges.at(i).at(2).toBool(), false); // the space was not asked
        QCOMPARE(again.battery.percent.value_or(-1), 80);
        QCOMPARE(again.battery.power, BatteryReading::Power::Charging);
    }
    QCOMPARE(answered.size(), 1);
    const QStringList batteryRun = batteryQuestionArguments("S1");
    QCOMPARE(folder.journal().mid(0, 3), (Runs{dumpRun, batteryRun, batteryRun}));

    // No headset wanted: nothing more is asked.
    viewer.ask(QString());
    QVERIFY(!gauges.wait(300));
    const int runs = folder.journal().size();
    QVERIFY(!gauges.wait(300));
    QCOMPARE(folder.journal().size(), runs);
}

void TestViewerOnHeadset::asksOnlyWhereTheClientHarmsNoServer_data()
{
    QTest::addColumn<int>("serverVersion");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("asked");

    QTest::newRow("our own version") << 41 << true << true;
    QTest::newRow("another program's server") << 40 << true << false;
    QTest::newRow("a server that says nothing") << 41 << false << false;
}

// The query is an adb client run like any other: where the client would kill another program's
// server, it does not run and the version stays unknown.
void TestViewerOnHeadset::asksOnlyWhereTheClientHarmsNoServer()
{
    QFETCH(int, serverVersion);
    QFETCH(bool, answers);
    QFETCH(bool, asked);
    DeliveredFolder folder;
    QVERIFY(folder.writePlan("run -s S1 shell dumpsys\nout=Packages:\\n  Package "
                             "[com.Vormix.VormixViewer] (1):\\n    versionCode=7\\n\n"));
    ServerStandIn server(serverVersion, answers);
    QVERIFY(server.listening);
    AdbServerGate gate(folder.adbFile());
    ViewerOnHeadset viewer(folder.adbFile(), nullptr);
    viewer.setServerGate(&gate);
    QSignalSpy answered(&viewer, &ViewerOnHeadset::answered);

    viewer.ask("S1");
    QVERIFY(answered.wait(20000));
    QCOMPARE(answered.first().at(1).value<InstalledVersion>().state,
             asked ? InstalledVersion::State::Installed : InstalledVersion::State::Unknown);
    const Runs expected = asked ? Runs{{"version"}, dumpRun} : Runs{{"version"}};
    QCOMPARE(folder.allRuns(), expected);
    QVERIFY(!server.services.contains("host:kill"));
}

void TestViewerOnHeadset::words_data()
{
    QTest::addColumn<InstalledVersion>("viewer");
    QTest::addColumn<ApkManifest>("brought");
    QTest::addColumn<QString>("text");

    ApkManifest unreadable;
    unreadable.read = ApkManifest::Read::NotZip;
    QTest::newRow("unknown") << InstalledVersion() << shipped(2, "1.0") << "viewer version unknown";
    QTest::newRow("not installed")
        << InstalledVersion{InstalledVersion::State::NotInstalled, std::nullopt, QString()}
        << shipped(2, "1.0") << "viewer not installed";
    QTest::newRow("the same") << installed(2, "1.0") << shipped(2, "1.0")
                              << "Vormix VR Viewer 1.0 installed";
    QTest::newRow("older") << installed(1, "0.9") << shipped(2, "1.0")
                           << "viewer 0.9 installed, this program brings 1.0";
    QTest::newRow("newer") << installed(3, "2.0") << shipped(2, "1.0")
                           << "viewer 2.0 installed, newer than the 1.0 this program brings";
    QTest::newRow("one name for two builds")
        << installed(1, "1.0") << shipped(2, "1.0")
        << "viewer 1.0 (version code 1) installed, this program brings 1.0 (version code 2)";
    QTest::newRow("no name on the headset")
        << installed(1, QString()) << shipped(2, "1.0")
        << "viewer version code 1 installed, this program brings 1.0";
    QTest::newRow("nothing readable on the headset")
        << installed(std::nullopt, QString()) << shipped(2, "1.0")
        << "viewer installed, version unknown";
    // Without the shipped package's figures there is nothing to compare with.
    QTest::newRow("own package unreadable")
        << installed(1, "0.9") << unreadable << "Vormix VR Viewer 0.9 installed";
}

void TestViewerOnHeadset::words()
{
    QFETCH(InstalledVersion, viewer);
    QFETCH(ApkManifest, brought);
    QTEST(viewerStatusText(viewer, brought), "text");
}

// Replaced by a rename, as an update does, or overwritten in place: either is read again.
void TestViewerOnHeadset::shippedPackageFollowsTheFile()
{
    DeliveredFolder folder;
    ShippedPackage package(folder.apkFile());
    QSignalSpy changed(&package, &ShippedPackage::changed);
    QCOMPARE(package.manifest().read, ApkManifest::Read::Ok);
    QCOMPARE(package.manifest().versionCode.value_or(-1), qint64(1));

    testapk::Manifest newer;
    newer.package = "com.Vormix.VormixViewer";
    newer.versionCode = 2;
    const std::string bytes = testapk::apk(newer);
    const QString next = folder.root() + "/Resources/next.apk";
    QFile file(next);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    file.close();
    QVERIFY(::rename(qPrintable(next), qPrintable(folder.apkFile())) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(package.manifest().versionCode.value_or(-1), qint64(2), 30000);
    QVERIFY(!changed.isEmpty());

    QFile inPlace(folder.apkFile());
    QVERIFY(inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(inPlace.write("not a package") > 0);
    inPlace.close();
    QTRY_COMPARE_WITH_TIMEOUT(package.manifest().read, ApkManifest::Read::NotZip, 30000);
    QVERIFY(!package.isReadable());
}

QTEST_GUILESS_MAIN(TestViewerOnHeadset)
#include "test_vieweronheadset.moc"
