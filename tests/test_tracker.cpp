// The device tracker against the scripted fake adb and a stand-in adb server: what it tells,
// and that it never runs adb's client against a server the client would kill.

#include "adbwords.h"
#include "deliveredfolder.h"
#include "devicetracker.h"
#include "outsidetext.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

const QString versionRule = "run version\nout=Android Debug Bridge version 1.0.41\\n\n";

// Answers "host:version" as an adb server of the given version would, and "host:devices" with
// the listing given, when one is; a test may change it.
class VersionServer : public QObject
{
public:
    explicit VersionServer(int version, const QByteArray& devices = QByteArray()) : listing(devices)
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this, version] {
            QTcpSocket* socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, version] {
                const QByteArray request = socket->readAll();
                if (request.contains("host:version")) {
                    socket->write("OKAY0004" +
                                  QByteArray::number(version, 16).rightJustified(4, '0'));
                } else if (request.contains("host:devices") && !listing.isNull()) {
                    ++devicesAsked;
                    socket->write("OKAY" +
                                  QByteArray::number(listing.size(), 16).rightJustified(4, '0') +
                                  listing);
                    socket->disconnectFromHost();
                }
            });
        });
    }
    quint16 port() const { return server.serverPort(); }
    int devicesAsked = 0;
    QByteArray listing;

private:
    QTcpServer server;
};

// A port on which nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Waits until the status tells that the server stopped, then for two more retries, which find
// the port as empty; false when the status never told it.
bool toldServerStoppedAndRetried(const DeviceTracker& tracker)
{
    const QString stopped = "adb is not working: adb's server has stopped; Install or Uninstall "
                            "starts it";
    const bool told = QTest::qWaitFor(
        [&] { return headsetStatusText(tracker.status(), QString()) == stopped; }, 20000);
    QTest::qWait(3 * DeviceTracker::firstRetryMs);
    return told;
}

int runsOf(const DeliveredFolder& folder, const QString& command)
{
    int count = 0;
    for (const QStringList& run : folder.allRuns()) {
        count += run.value(0) == command ? 1 : 0;
    }
    return count;
}

} // namespace

class TestTracker : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { qunsetenv("ANDROID_ADB_SERVER_PORT"); }
    void readyHeadsetWithItsModel();
    void serverOfAnotherVersionIsLeftAlone();
    void serverThatWentAwayIsNotStartedAgain();
    void serverGoneIsToldOnceForAServerThatAnswered_data();
    void serverGoneIsToldOnceForAServerThatAnswered();
    void stopEndsItsProcesses();
    void waitsAreBounded_data();
    void waitsAreBounded();
    void pollRule_data();
    void pollRule();
    void pollsOnlyWhereTheTrackingMayNotTell_data();
    void pollsOnlyWhereTheTrackingMayNotTell();
    void longListingOfEachDevice();
};

// Each listing is told as it comes: the prompt, and once it is answered the ready headset with
// the model that the long listing gives. The first tracking then ends, and the next one follows.
void TestTracker::readyHeadsetWithItsModel()
{
    VersionServer server(41);
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.port()));
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(
        versionRule + "run track-devices\nout=0010S1\\tunauthorized\\n\nwait_for_file=answered\n"
                      "late_out=000aS1\\tdevice\\n\ntimes=1\n"
                      "run track-devices\nout=000aS1\\tdevice\\n\nwait_for_file=release\n"
                      "run devices -l\nout=List of devices attached\\nS1 device product:h "
                      "model:Quest_2 device:h transport_id:1\\n\\n\n"));

    DeviceTracker tracker(folder.adbFile());
    QStringList texts;
    connect(&tracker, &DeviceTracker::statusChanged, this,
            [&](const HeadsetStatus& status, const QString& model) {
                texts.append(headsetStatusText(status, model));
            });
    tracker.start();
    QTRY_COMPARE_WITH_TIMEOUT(
        texts, QStringList{"Waiting for you to allow USB debugging inside the headset"}, 20000);
    QCOMPARE(tracker.stateOf("S1"), QString("unauthorized"));
    QFile(folder.root() + "/libexec/answered").open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(texts.value(texts.size() - 1), isolated("Quest 2") + " ready", 20000);
    // The ready line may come from the first tracking's last listing, before it ends.
    QTRY_COMPARE_WITH_TIMEOUT(runsOf(folder, "track-devices"), 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(tracker.stateOf("S1"), QString("device"), 20000);
    QCOMPARE(tracker.stateOf("S2"), QString());
    tracker.stop();
}

// The client would kill it ("adb server version (40) doesn't match this client (41);
// killing..."), so the client is never run against it.
void TestTracker::serverOfAnotherVersionIsLeftAlone()
{
    VersionServer server(40);
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.port()));
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(versionRule));

    DeviceTracker tracker(folder.adbFile());
    QSignalSpy changes(&tracker, &DeviceTracker::statusChanged);
    tracker.start();
    QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 20000);
    QCOMPARE(tracker.status().kind, HeadsetStatus::AdbNotWorking);
    QCOMPARE(headsetStatusText(tracker.status(), QString()),
             QString("adb is not working: another program's adb server (version 40) holds port %1")
                 .arg(server.port()));
    // It keeps asking the server, never through the client.
    QTest::qWait(2 * DeviceTracker::firstRetryMs + 100);
    tracker.stop();
    QCOMPARE(runsOf(folder, "track-devices"), 0);
    QCOMPARE(runsOf(folder, "devices"), 0);
}

void TestTracker::serverThatWentAwayIsNotStartedAgain()
{
    const quint16 port = closedPort();
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(port));
    DeliveredFolder folder;
    // The first tracking starts with no server, as the program's first adb run may; it ends as
    // adb's does when the server goes away.
    QVERIFY(folder.writePlan(versionRule +
                             "run track-devices\nout=0000\nerr=error: closed\\n\ntimes=1\n" +
                             "run track-devices\nout=0000\nwait_for_file=release\n"));

    DeviceTracker tracker(folder.adbFile());
    tracker.start();
    QVERIFY2(toldServerStoppedAndRetried(tracker),
             qPrintable(headsetStatusText(tracker.status(), QString())));
    QCOMPARE(runsOf(folder, "track-devices"), 1);

    // Someone starts a server: the tracker follows it again.
    VersionServer server(41);
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.port()));
    QTRY_COMPARE_WITH_TIMEOUT(tracker.status().kind, HeadsetStatus::NoHeadset, 20000);
    QCOMPARE(runsOf(folder, "track-devices"), 2);
    tracker.stop();
    QFile(folder.root() + "/libexec/release").open(QIODevice::WriteOnly);
}

void TestTracker::serverGoneIsToldOnceForAServerThatAnswered_data()
{
    QTest::addColumn<QString>("tracking");
    QTest::addColumn<int>("told");

    QTest::newRow("listed, then ended")
        << "run track-devices\nout=000aS1\\tdevice\\n\nerr=error: closed\\n\ntimes=1\n"
        << 1;
    // The scripted adb's unplanned run: no word, so no server was ever there to go.
    QTest::newRow("ended without a word") << QString() << 0;
}

// A run's verdict blames the server only when one was there: a verdict of each retry, or of a
// tracking that never heard a server, would replace adb's own words on any failed run.
void TestTracker::serverGoneIsToldOnceForAServerThatAnswered()
{
    QFETCH(QString, tracking);
    QFETCH(int, told);
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(closedPort()));
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(versionRule + tracking));

    DeviceTracker tracker(folder.adbFile());
    QSignalSpy gone(&tracker, &DeviceTracker::serverGone);
    tracker.start();
    QVERIFY2(toldServerStoppedAndRetried(tracker),
             qPrintable(headsetStatusText(tracker.status(), QString())));
    QCOMPARE(gone.count(), told);
    tracker.stop();
}

void TestTracker::stopEndsItsProcesses()
{
    VersionServer server(41);
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.port()));
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(versionRule + "run track-devices\nout=0000\nwait_for_file=release\n"));

    DeviceTracker tracker(folder.adbFile());
    tracker.start();
    QTRY_COMPARE_WITH_TIMEOUT(runsOf(folder, "track-devices"), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(tracker.processIds().size(), 1, 20000);
    const qint64 pid = tracker.processIds().first();
    QVERIFY(processIsAlive(pid));
    tracker.stop();
    QVERIFY(tracker.processIds().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!processIsAlive(pid), 20000);
}

// A client that hangs on the server's answer is ended after the tracker's limit, and the status
// says what is known.
void TestTracker::waitsAreBounded_data()
{
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QString>("text"); // %1: the server's port
    QTest::addColumn<int>("limit");    // 0: the product's own

    const QString modelHangs = "run track-devices\nout=000aS1\\tdevice\\n\nwait_for_file=release\n"
                               "run devices -l\nwait_for_file=release\n";
    const QString trackingSilent = "run track-devices\nwait_for_file=release\n";
    const QString notAnswering = "adb is not working: adb's server at port %1 does not answer";
    QTest::newRow("model query hangs") << modelHangs << "Oculus Quest ready" << 300;
    // Ended at the limit in the middle of its line: no model is read from what came.
    QTest::newRow("model query hangs inside a word")
        << "run track-devices\nout=000aS1\\tdevice\\n\nwait_for_file=release\n"
           "run devices -l\nout=List of devices attached\\nS1 device product:h model:Ques\n"
           "wait_for_file=release\n"
        << "Oculus Quest ready" << 300;
    QTest::newRow("tracking says nothing") << trackingSilent << notAnswering << 300;
    // Once with the product's own limit, on the real clock.
    QTest::newRow("tracking says nothing, the product's limit")
        << trackingSilent << notAnswering << 0;
}

void TestTracker::waitsAreBounded()
{
    QFETCH(QString, plan);
    QFETCH(QString, text);
    QFETCH(int, limit);

    VersionServer server(41);
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.port()));
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(versionRule + plan));

    DeviceTracker tracker(folder.adbFile());
    if (limit > 0) {
        tracker.setAnswerLimit(limit);
    } else {
        limit = DeviceTracker::answerLimitMs;
    }
    QStringList texts;
    connect(&tracker, &DeviceTracker::statusChanged, this,
            [&](const HeadsetStatus& status, const QString& model) {
                texts.append(headsetStatusText(status, model));
            });
    QElapsedTimer clock;
    clock.start();
    tracker.start();
    QTRY_VERIFY_WITH_TIMEOUT(!texts.isEmpty(), limit + 20000);
    QCOMPARE(texts.first(), QString(text).replace("%1", QString::number(server.port())));
    QVERIFY2(clock.elapsed() >= limit, qPrintable(QString::number(clock.elapsed())));
    tracker.stop();
    QFile(folder.root() + "/libexec/release").open(QIODevice::WriteOnly);
}

void TestTracker::pollRule_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QStringList>("onUsb");
    QTest::addColumn<bool>("polled");

    const QStringList s1{"S1"};
    QTest::newRow("nothing listed") << "" << QStringList() << false;
    QTest::newRow("ready on USB") << "S1\tdevice\n" << s1 << false;
    QTest::newRow("two ready on USB") << "S1\tdevice\nS2\tdevice\n"
                                      << QStringList{"S1", "S2"} << false;
    QTest::newRow("ready, its port not known yet") << "S1\tdevice\n" << QStringList() << true;
    QTest::newRow("waiting for the prompt") << "S1\tunauthorized\n" << s1 << true;
    QTest::newRow("offline") << "S1\toffline\n" << s1 << true;
    QTest::newRow("no permissions") << "S1\tno permissions (user in plugdev group)\n" << s1 << true;
    QTest::newRow("ready beside one waiting") << "S1\tdevice\nS2\tunauthorized\n"
                                              << QStringList{"S1", "S2"} << true;
    // adb's long listing names no USB port for a network device.
    QTest::newRow("ready on the network") << "192.168.1.7:5555\tdevice\n" << QStringList() << true;
    QTest::newRow("ready on USB beside one on the network") << "S1\tdevice\n10.0.0.2:5555\tdevice\n"
                                                            << s1 << true;
}

void TestTracker::pollRule()
{
    QFETCH(QString, listing);
    QFETCH(QStringList, onUsb);
    QFETCH(bool, polled);

    const QList<DeviceLine> devices = readDeviceLines(listing);
    QCOMPARE(devices.size(), listing.count('\n'));
    QCOMPARE(needsStatePoll(devices, QSet<QString>(onUsb.begin(), onUsb.end())), polled);
}

// With the real clock: the server is asked once after the tracking's first listing, and again
// only while the tracking may not tell.
void TestTracker::pollsOnlyWhereTheTrackingMayNotTell_data()
{
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<QString>("usbWords"); // in the long listing
    QTest::addColumn<bool>("polled");

    QTest::newRow("nothing listed") << QByteArray("") << "" << false;
    QTest::newRow("ready on USB") << QByteArray("S1\tdevice\n") << "usb:1-1 " << false;
    QTest::newRow("ready on the network") << QByteArray("10.0.0.2:5555\tdevice\n") << "" << true;
    QTest::newRow("waiting for the prompt on USB")
        << QByteArray("S1\tunauthorized\n") << "usb:1-1 " << true;
}

void TestTracker::pollsOnlyWhereTheTrackingMayNotTell()
{
    QFETCH(QByteArray, listing);
    QFETCH(QString, usbWords);
    QFETCH(bool, polled);

    VersionServer server(41, listing);
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.port()));
    const QString serial = QString::fromLatin1(listing).section('\t', 0, 0);
    const QString frame = QString::number(listing.size(), 16).rightJustified(4, '0') +
                          QString::fromLatin1(listing).replace("\t", "\\t").replace("\n", "\\n");
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(versionRule + "run track-devices\nout=" + frame +
                             "\nwait_for_file=release\n"
                             "run devices -l\nout=List of devices attached\\n" +
                             serial + " device " + usbWords +
                             "product:h model:Quest_2 device:h transport_id:1\\n\\n\n"));

    DeviceTracker tracker(folder.adbFile());
    int listings = 0;
    QList<DeviceLine> last;
    connect(&tracker, &DeviceTracker::devicesListed, this, [&](const QList<DeviceLine>& devices) {
        ++listings;
        last = devices;
    });
    tracker.start();
    // The tracking's listing, then the one poll's, each with what the long listing told.
    QList<DeviceLine> told = readDeviceLines(QString::fromLatin1(listing));
    for (DeviceLine& device : told) {
        device.model = "Quest 2";
        device.product = "h";
        device.usb = usbWords.section(':', 1).trimmed();
    }
    QTRY_VERIFY_WITH_TIMEOUT(listings >= 2 && last == told, 20000);
    if (polled) {
        QTRY_VERIFY_WITH_TIMEOUT(server.devicesAsked >= 3, 20000);
        QVERIFY(tracker.isPolling());
    } else {
        // Once the model query has told the port, nothing waits to ask the server again.
        QTRY_VERIFY_WITH_TIMEOUT(!tracker.isPolling(), 20000);
        QVERIFY(server.devicesAsked >= 1);
    }
    tracker.stop();
    QFile(folder.root() + "/libexec/release").open(QIODevice::WriteOnly);
}

// Several devices: each serial is long-listed once in each state it is listed in, its facts come
// with the listing, and a device's model told once it is ready.
void TestTracker::longListingOfEachDevice()
{
    const QByteArray waiting = "1WMHH8\tdevice\n192.168.1.9:5555\tdevice\n2G0YC5\tunauthorized\n";
    const QByteArray ready = "1WMHH8\tdevice\n192.168.1.9:5555\tdevice\n2G0YC5\tdevice\n";
    VersionServer server(41, waiting);
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.port()));
    const auto frame = [](const QByteArray& listing) {
        return QString::number(listing.size(), 16).rightJustified(4, '0') +
               QString::fromLatin1(listing).replace("\t", "\\t").replace("\n", "\\n");
    };
    const QString quest2 = "1WMHH8 device usb:1-1.1 product:hollywood model:Quest_2 "
                           "device:hollywood transport_id:1\\n";
    // A phone on the network: adb names no port for it.
    const QString phone = "192.168.1.9:5555 device product:oriole model:Pixel_6 device:oriole "
                          "transport_id:2\\n";
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(
        versionRule + "run track-devices\nout=" + frame(waiting) +
        "\nwait_for_file=answered\nlate_out=" + frame(ready) +
        "\nthen_wait_for_file=release\n"
        "run devices -l\nout=List of devices attached\\n" +
        quest2 + phone + "2G0YC5 unauthorized usb:1-1.3 transport_id:3\\n\\n\ntimes=1\n" +
        "run devices -l\nout=List of devices attached\\n" + quest2 + phone +
        "2G0YC5 device usb:1-1.3 product:eureka model:Quest_3 device:eureka transport_id:3"
        "\\n\\n\n"));

    DeviceTracker tracker(folder.adbFile());
    QList<DeviceLine> last;
    connect(&tracker, &DeviceTracker::devicesListed, this,
            [&](const QList<DeviceLine>& devices) { last = devices; });
    tracker.start();
    const auto device = [](const QString& serial, const QString& state, const QString& model,
                           const QString& product, const QString& usb) {
        return DeviceLine{serial, state, model, QString(), product, usb};
    };
    const DeviceLine headset = device("1WMHH8", "device", "Quest 2", "hollywood", "1-1.1");
    const DeviceLine other = device("192.168.1.9:5555", "device", "Pixel 6", "oriole", "");
    QList<DeviceLine> told{headset, other, device("2G0YC5", "unauthorized", "", "", "1-1.3")};
    QTRY_COMPARE_WITH_TIMEOUT(last, told, 20000);
    QCOMPARE(tracker.latestListing(), told);
    QCOMPARE(tracker.status().kind, HeadsetStatus::Headsets);
    QCOMPARE(tracker.status().devices, told);
    QCOMPARE(tracker.model(), QString());
    QCOMPARE(runsOf(folder, "devices"), 1);

    // The third is allowed: its new state is long-listed, and its model comes.
    server.listing = ready;
    QFile(folder.root() + "/libexec/answered").open(QIODevice::WriteOnly);
    told.last() = device("2G0YC5", "device", "Quest 3", "eureka", "1-1.3");
    QTRY_COMPARE_WITH_TIMEOUT(last, told, 20000);
    QCOMPARE(tracker.status().devices, told);
    QCOMPARE(runsOf(folder, "devices"), 2);
    // The phone on the network keeps the server polled; listings that name nothing new ask
    // nothing more.
    const int asked = server.devicesAsked;
    QTRY_VERIFY_WITH_TIMEOUT(server.devicesAsked >= asked + 3, 20000);
    QCOMPARE(runsOf(folder, "devices"), 2);
    QCOMPARE(last, told);
    tracker.stop();
    QFile(folder.root() + "/libexec/release").open(QIODevice::WriteOnly);
}

QTEST_GUILESS_MAIN(TestTracker)
#include "test_tracker.moc"
