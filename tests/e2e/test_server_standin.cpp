// The real adb client, the program's server gate and its status tracker against a stand-in adb
// server that journals every request: the client kills a server of another version, the gate
// and the tracker never do, and all of them ask the server that adb's environment names.

#include "adbwords.h"
#include "deliveredfolder.h"
#include "devicetracker.h"
#include "gatecheck.h"
#include "headsetwatch.h"
#include "outsidetext.h"
#include "serverprobe.h"
#include "standin.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

Q_DECLARE_METATYPE(AdbServerCheck::Kind)

class TestServerStandIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void clientKillsAServerOfAnotherVersion();
    void gateTellsWhatHoldsTheAddress_data();
    void gateTellsWhatHoldsTheAddress();
    void gateSeesItsServerReplaced();
    void trackerLeavesAServerOfAnotherVersionAlone();
    void trackerAsksTheServerAdbUses_data();
    void trackerAsksTheServerAdbUses();
    void trackerTellsASilentServer();
    void trackerTellsTheServerGoing();
    void trackerTellsAnUnwritableHome();
    void runWatchStopsOnProof();

private:
    QTemporaryDir home;
};

void TestServerStandIn::initTestCase()
{
    qRegisterMetaType<AdbServerCheck>();
    useHome(home);
    qputenv("ADB_EMU", "0");
}

void TestServerStandIn::cleanup()
{
    forgetServerVariables();
    useHome(home);
}

// The fault that the gate exists for, shown on the stand-in: the client's own "adb devices"
// sends host:kill to a server of version 40.
void TestServerStandIn::clientKillsAServerOfAnotherVersion()
{
    StandIn server({"--version", "40"});
    QVERIFY(server.port() != 0);
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.port()));
    QProcess client;
    client.start(QStringLiteral(REAL_ADB), {"devices"});
    QVERIFY(client.waitForFinished(60000));
    QVERIFY2(client.readAllStandardError().contains(
                 "adb server version (40) doesn't match this client (41); killing..."),
             "the client did not find the other version");
    QCOMPARE(server.requests().mid(0, 2), (QStringList{"host:version", "host:kill"}));
    // It lives on, so that what follows in a test can still ask it.
    QVERIFY(server.isRunning());
}

void TestServerStandIn::gateTellsWhatHoldsTheAddress_data()
{
    QTest::addColumn<QStringList>("options"); // empty: nothing listens
    QTest::addColumn<AdbServerCheck::Kind>("kind");
    QTest::addColumn<int>("serverVersion");
    QTest::addColumn<QString>("statusDetail");

    QTest::newRow("our version") << QStringList{"--version", "41"} << AdbServerCheck::OurVersion
                                 << 41 << "";
    QTest::newRow("another version")
        << QStringList{"--version", "40"} << AdbServerCheck::OtherVersion << 40
        << "another program's adb server (version 40) holds port %1";
    QTest::newRow("no answer") << QStringList{"--silent"} << AdbServerCheck::NoAnswer << -1
                               << "adb's server at port %1 does not answer";
    QTest::newRow("garbled answer") << QStringList{"--garble"} << AdbServerCheck::Refused << -1
                                    << "adb's server at port %1 gives no version";
    QTest::newRow("nothing listens") << QStringList{} << AdbServerCheck::NoServer << -1 << "";
}

void TestServerStandIn::gateTellsWhatHoldsTheAddress()
{
    QFETCH(QStringList, options);
    QFETCH(AdbServerCheck::Kind, kind);
    QFETCH(int, serverVersion);
    QFETCH(QString, statusDetail);

    std::unique_ptr<StandIn> server;
    quint16 port = closedPort();
    if (!options.isEmpty()) {
        server = std::make_unique<StandIn>(options);
        QVERIFY(server->port() != 0);
        port = server->port();
    }
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(port));
    DeliveredFolder folder;
    QVERIFY(folder.linkAdb(QStringLiteral(REAL_ADB)));

    AdbServerGate gate(folder.adbFile());
    QSignalSpy checks(&gate, &AdbServerGate::checked);
    QElapsedTimer clock;
    clock.start();
    gate.check();
    QVERIFY(checks.wait(30000));
    const auto check = checks.first().first().value<AdbServerCheck>();
    QCOMPARE(check.kind, kind);
    QCOMPARE(check.serverVersion, serverVersion);
    QCOMPARE(check.clientVersion, 41);
    QCOMPARE(int(check.address.port), int(port));
    QCOMPARE(serverCheckStatusDetail(check),
             statusDetail.isEmpty() ? QString() : statusDetail.arg(port));
    QCOMPARE(check.clientMayRun(),
             kind == AdbServerCheck::OurVersion || kind == AdbServerCheck::NoServer);
    if (kind == AdbServerCheck::NoAnswer) {
        QVERIFY(clock.elapsed() >= AdbServerGate::limitMs);
    }
    if (server) {
        // Besides the version, only a server of ours is asked for the gate's own watch.
        QStringList requests = server->requests();
        if (kind == AdbServerCheck::OurVersion) {
            requests.removeAll("host:track-devices");
        }
        QCOMPARE(requests, QStringList{"host:version"});
        QVERIFY(server->isRunning());
    }
}

// The real server of our version vouches for the runs after it only until it ends: another
// program's server started at its port in the meantime is asked for its version again, and
// nothing else.
void TestServerStandIn::gateSeesItsServerReplaced()
{
    const QByteArray port = QByteArray::number(closedPort());
    qputenv("ANDROID_ADB_SERVER_PORT", port);
    const auto adb = [&](const QString& command) {
        QProcess client;
        client.start(QStringLiteral(REAL_ADB), {"-P", QString::fromLatin1(port), command});
        return client.waitForFinished(60000) && client.exitCode() == 0;
    };
    QVERIFY(adb("start-server"));
    DeliveredFolder folder;
    QVERIFY(folder.linkAdb(QStringLiteral(REAL_ADB)));
    AdbServerGate gate(folder.adbFile());
    GateChecks checks(gate);
    QVERIFY(checks.checkOnce(30000));
    QTRY_VERIFY_WITH_TIMEOUT((checks.checkOnce(30000), gate.vouchesForServer()), 20000);
    QCOMPARE(checks.lastKind(), AdbServerCheck::OurVersion);

    // Ended as this test started it; the stand-in takes its port.
    QVERIFY(adb("kill-server"));
    std::unique_ptr<StandIn> foreign;
    QTRY_VERIFY_WITH_TIMEOUT((foreign = std::make_unique<StandIn>(QStringList{"--version", "40"},
                                                                  "127.0.0.1", port.toUShort()),
                              foreign->port() != 0),
                             20000);
    QVERIFY(!gate.vouchesForServer());
    QVERIFY(checks.checkOnce(30000));
    QCOMPARE(checks.lastKind(), AdbServerCheck::OtherVersion);
    QVERIFY(!gate.vouchesForServer());
    QCOMPARE(foreign->requests(), QStringList{"host:version"});
}

void TestServerStandIn::trackerLeavesAServerOfAnotherVersionAlone()
{
    StandIn server({"--version", "40"});
    QVERIFY(server.setDevices("S1\tdevice model:Quest_2\n"));
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.port()));
    DeliveredFolder folder;
    QVERIFY(folder.linkAdb(QStringLiteral(REAL_ADB)));

    DeviceTracker tracker(folder.adbFile());
    tracker.start();
    QTRY_COMPARE_WITH_TIMEOUT(headsetStatusText(tracker.status(), QString()),
                              QString("adb is not working: another program's adb server (version "
                                      "40) holds port %1")
                                  .arg(server.port()),
                              20000);
    // It keeps asking, and each time only for the version.
    QTRY_VERIFY_WITH_TIMEOUT(server.requests().size() >= 3, 20000);
    tracker.stop();
    QCOMPARE(server.requests().filter("host:version").size(), server.requests().size());
    QVERIFY(server.isRunning());
}

void TestServerStandIn::trackerAsksTheServerAdbUses_data()
{
    // How to reach the server with the headset, given its host and port; the decoy, a server of
    // the same version without devices, listens where a reader of the port alone would look.
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("environment"); // %1: the server's port, %2: the decoy's
    QTest::addColumn<QString>("decoyHost");
    QTest::addColumn<bool>("decoySharesThePort");

    QTest::newRow("ADB_SERVER_SOCKET")
        << "127.0.0.1" << QStringList{"ADB_SERVER_SOCKET=tcp:%1", "ANDROID_ADB_SERVER_PORT=%2"}
        << "127.0.0.1" << false;
    QTest::newRow("ADB_SERVER_SOCKET with a host")
        << "127.0.0.2" << QStringList{"ADB_SERVER_SOCKET=tcp:127.0.0.2:%1"} << "127.0.0.1" << true;
    QTest::newRow("ANDROID_ADB_SERVER_ADDRESS")
        << "127.0.0.2"
        << QStringList{"ANDROID_ADB_SERVER_ADDRESS=127.0.0.2", "ANDROID_ADB_SERVER_PORT=%1"}
        << "127.0.0.1" << true;
    QTest::newRow("port with a leading zero")
        << "127.0.0.1" << QStringList{"ANDROID_ADB_SERVER_PORT=0%1"} << "" << false;
}

void TestServerStandIn::trackerAsksTheServerAdbUses()
{
    QFETCH(QString, host);
    QFETCH(QStringList, environment);
    QFETCH(QString, decoyHost);
    QFETCH(bool, decoySharesThePort);

    // A decoy on the same port of another address: the port is taken where it is free on both,
    // as other tests may hold it on one of them meanwhile.
    std::unique_ptr<StandIn> server;
    std::unique_ptr<StandIn> decoy;
    for (int attempt = 0; attempt < 20 && !(server && server->port()); ++attempt) {
        decoy.reset();
        if (!decoyHost.isEmpty() && decoySharesThePort) {
            decoy = std::make_unique<StandIn>(QStringList{"--version", "41"}, decoyHost);
            QVERIFY(decoy->port() != 0);
        }
        server = std::make_unique<StandIn>(QStringList{"--version", "41"}, host,
                                           decoy ? decoy->port() : quint16{0});
    }
    QVERIFY(server->port() != 0);
    QVERIFY(server->setDevices("S1\tdevice product:h model:Quest_2 device:h\n"));
    if (!decoyHost.isEmpty() && !decoySharesThePort) {
        decoy = std::make_unique<StandIn>(QStringList{"--version", "41"}, decoyHost);
        QVERIFY(decoy->port() != 0);
    }
    for (const QString& pair : environment) {
        const QString value = QString(pair.section('=', 1))
                                  .replace("%1", QString::number(server->port()))
                                  .replace("%2", QString::number(decoy ? decoy->port() : 0));
        qputenv(qPrintable(pair.section('=', 0, 0)), value.toUtf8());
    }
    DeliveredFolder folder;
    QVERIFY(folder.linkAdb(QStringLiteral(REAL_ADB)));

    DeviceTracker tracker(folder.adbFile());
    tracker.start();
    QTRY_COMPARE_WITH_TIMEOUT(headsetStatusText(tracker.status(), tracker.model()),
                              isolated("Quest 2") + " ready", 20000);
    QCOMPARE(tracker.stateOf("S1"), QString("device"));
    tracker.stop();
    const QStringList requests = server->requests();
    QVERIFY2(requests.contains("host:track-devices"), qPrintable(requests.join(", ")));
    QVERIFY(requests.contains("host:devices-l"));
    QVERIFY(!requests.contains("host:kill"));
    if (decoy) {
        QCOMPARE(decoy->requests(), QStringList());
    }
}

// A server that takes the connection and never answers is told within the gate's limit, and no
// client is left waiting on it.
void TestServerStandIn::trackerTellsASilentServer()
{
    StandIn server({"--silent"});
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.port()));
    DeliveredFolder folder;
    QVERIFY(folder.linkAdb(QStringLiteral(REAL_ADB)));

    DeviceTracker tracker(folder.adbFile());
    int changes = 0;
    connect(&tracker, &DeviceTracker::statusChanged, this, [&changes] { ++changes; });
    tracker.start();
    QTRY_VERIFY_WITH_TIMEOUT(changes > 0, AdbServerGate::limitMs + 20000);
    QCOMPARE(
        headsetStatusText(tracker.status(), QString()),
        QString("adb is not working: adb's server at port %1 does not answer").arg(server.port()));
    QCOMPARE(server.requests(), QStringList{"host:version"});
    QVERIFY(tracker.processIds().isEmpty());
    tracker.stop();
}

// The tracking ends with the server: the tracker tells the server's going, not a headset's.
void TestServerStandIn::trackerTellsTheServerGoing()
{
    auto server = std::make_unique<StandIn>(QStringList{"--version", "41"});
    QVERIFY(server->setDevices("S1\tdevice model:Quest_2\n"));
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server->port()));
    DeliveredFolder folder;
    QVERIFY(folder.linkAdb(QStringLiteral(REAL_ADB)));

    DeviceTracker tracker(folder.adbFile());
    QSignalSpy lost(&tracker, &DeviceTracker::trackingLost);
    QSignalSpy gone(&tracker, &DeviceTracker::serverGone);
    QList<DeviceLine> listed;
    connect(&tracker, &DeviceTracker::devicesListed, this,
            [&listed](const QList<DeviceLine>& devices) { listed = devices; });
    tracker.start();
    // Once the model is known no client of the tracker's runs: one started after the server
    // ended would start a server of its own there.
    QTRY_COMPARE_WITH_TIMEOUT(tracker.model(), QString("Quest 2"), 20000);
    QVERIFY(tracker.isTracking());
    QCOMPARE(listed.value(0).serial, QString("S1"));
    server->end();
    QTRY_VERIFY_WITH_TIMEOUT(!gone.isEmpty(), 20000);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(tracker.status().kind, HeadsetStatus::AdbNotWorking);
    QTRY_COMPARE_WITH_TIMEOUT(
        headsetStatusText(tracker.status(), QString()),
        QString("adb is not working: adb's server has stopped; Install or Uninstall starts it"),
        20000);
    tracker.stop();
}

// adb's server cannot make its folder: the status names the folder and adb's reason, not the
// whole start-up log.
void TestServerStandIn::trackerTellsAnUnwritableHome()
{
    QTemporaryDir place;
    const QString unusableHome = useUnwritableHome(place);
    QVERIFY(!unusableHome.isEmpty());
    DeliveredFolder folder;
    QVERIFY(folder.linkAdb(QStringLiteral(REAL_ADB)));

    DeviceTracker tracker(folder.adbFile());
    tracker.start();
    QTRY_COMPARE_WITH_TIMEOUT(headsetStatusText(tracker.status(), QString()),
                              QString("adb is not working: adb cannot write its folder \u2068"
                                      "%1/.android\u2069 (\u2068Not a directory\u2069)")
                                  .arg(unusableHome),
                              30000);
    tracker.stop();
}

// The status tells two devices that may be headsets all along; the run's headset going offline
// beside the second one still stops the run, by the precise timer, not before the grace time.
void TestServerStandIn::runWatchStopsOnProof()
{
    StandIn server({"--version", "41"});
    QVERIFY(server.setDevices("S1\tdevice\nS2\tdevice\n"));
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.port()));
    DeliveredFolder folder;
    QVERIFY(folder.linkAdb(QStringLiteral(REAL_ADB)));

    DeviceTracker tracker(folder.adbFile());
    RunHeadsetWatch watch;
    // Long enough for the tracking's frame and a poll after it; test_e2e_servers holds the
    // product's own grace time.
    const qint64 grace = 2000;
    watch.setGrace(grace);
    QElapsedTimer sinceOffline;
    int listingsWhileAway = 0;
    connect(&tracker, &DeviceTracker::devicesListed, this, [&](const QList<DeviceLine>& devices) {
        if (devices.value(0).state != "offline") {
            return;
        }
        ++listingsWhileAway;
        if (!sinceOffline.isValid()) {
            sinceOffline.start();
        }
    });
    // After the clock above, so that the watch hears of the listing no earlier than the clock.
    watch.follow(&tracker);
    qint64 stoppedAfter = -1;
    connect(&watch, &RunHeadsetWatch::stopRun, this,
            [&] { stoppedAfter = sinceOffline.isValid() ? sinceOffline.elapsed() : 0; });
    tracker.start();
    QTRY_COMPARE_WITH_TIMEOUT(tracker.status().kind, HeadsetStatus::Headsets, 20000);
    watch.beginRun("S1");
    QVERIFY(watch.state().isArmed());
    QVERIFY(server.setDevices("S1\toffline\nS2\tdevice\n"));
    QTRY_VERIFY_WITH_TIMEOUT(stoppedAfter >= 0, grace + 20000);
    QVERIFY(stoppedAfter >= grace);
    qInfo("stopped %lld ms after the listing that showed the headset offline", stoppedAfter);
    // The tracking's frame and the polls after it, each checked.
    QVERIFY(listingsWhileAway > 1);
    QCOMPARE(tracker.status().kind, HeadsetStatus::Headsets);
    QCOMPARE(watch.state().verdict(), HeadsetWatch::Verdict::HeadsetGone);
    tracker.stop();
}

QTEST_GUILESS_MAIN(TestServerStandIn)
#include "test_server_standin.moc"
