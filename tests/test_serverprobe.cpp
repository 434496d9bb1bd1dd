// The probe reaches the server at each kind of address adb accepts, as adb would: IPv4's
// loopback first and IPv6's after it, a numeric host, a host name looked up, a socket file and an
// abstract socket.

#include "adbwords.h"
#include "deliveredfolder.h"
#include "gatecheck.h"
#include "serverprobe.h"
#include "serverstandin.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_METATYPE(AdbServerProbe::Outcome)

namespace {

const QByteArray versionAnswer = "OKAY00040029";

// Answers every connection with a server's version, on TCP, a socket file or an abstract socket.
class Answerer : public QObject
{
public:
    bool listenTcp(const QHostAddress& host)
    {
        connect(&tcp, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = tcp.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                requestsSeen += socket->readAll();
                socket->write(versionAnswer);
                socket->disconnectFromHost();
            });
        });
        return tcp.listen(host);
    }
    quint16 port() const { return tcp.serverPort(); }

    bool listenFile(const QString& path)
    {
        connect(&local, &QLocalServer::newConnection, this, [this] {
            QLocalSocket* socket = local.nextPendingConnection();
            connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                requestsSeen += socket->readAll();
                socket->write(versionAnswer);
                socket->disconnectFromServer();
            });
        });
        return local.listen(path);
    }

    bool listenAbstract(const QByteArray& name)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(fd, 4) != 0) {
            return false;
        }
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, this, [this] {
            // Served by the event loop, which the probe needs as well.
            auto* socket = new QLocalSocket(this);
            socket->setSocketDescriptor(::accept(fd, nullptr, nullptr));
            connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                requestsSeen += socket->readAll();
                socket->write(versionAnswer);
                socket->disconnectFromServer();
            });
        });
        return true;
    }

    ~Answerer() override
    {
        notifier.reset();
        if (fd >= 0) {
            ::close(fd);
        }
    }

    static QByteArray requestsSeen;

private:
    QTcpServer tcp;
    QLocalServer local;
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
};
QByteArray Answerer::requestsSeen;

// A server on 127.0.0.1 that takes one connection and, once the question has come, either ends
// with it unread (as a server that is going away) or reads it and closes without a word.
class LeavingServer : public QObject
{
public:
    explicit LeavingServer(bool readsQuestion) : reads(readsQuestion) {}

    bool listen()
    {
        listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listening < 0 || ::bind(listening, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listening, 4) != 0 ||
            ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return false;
        }
        port = ntohs(address.sin_port);
        incoming = std::make_unique<QSocketNotifier>(listening, QSocketNotifier::Read);
        connect(incoming.get(), &QSocketNotifier::activated, this, [this] {
            incoming->setEnabled(false);
            taken = ::accept(listening, nullptr, nullptr);
            question = std::make_unique<QSocketNotifier>(taken, QSocketNotifier::Read);
            connect(question.get(), &QSocketNotifier::activated, this, [this] {
                question->setEnabled(false);
                if (reads) {
                    char buffer[64];
                    while (::recv(taken, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                    }
                } else {
                    // Closing with the question unread resets the connection, and nothing
                    // listens there any more.
                    closeFd(listening);
                }
                closeFd(taken);
            });
        });
        return true;
    }

    ~LeavingServer() override
    {
        incoming.reset();
        question.reset();
        closeFd(taken);
        closeFd(listening);
    }

    quint16 port = 0;

private:
    static void closeFd(int& fd)
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    bool reads;
    int listening = -1;
    int taken = -1;
    std::unique_ptr<QSocketNotifier> incoming;
    std::unique_ptr<QSocketNotifier> question;
};

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

ProbeTarget loopbackAt(quint16 port)
{
    ProbeTarget target;
    numericProbeTarget("127.0.0.1", port, &target);
    return target;
}

AdbServerAddress addressOf(const QString& socket)
{
    QProcessEnvironment environment;
    environment.insert("ADB_SERVER_SOCKET", socket);
    return adbServerAddress(environment);
}

// A resolver that answers only once the test lets it, as one that waits on the network does. It
// lives as long as the probe or a lookup's thread holds it.
class HeldLookup
{
public:
    explicit HeldLookup(QList<ProbeTarget> given) : answer(std::move(given)) {}

    static AdbServerProbe::HostLookup of(const std::shared_ptr<HeldLookup>& held)
    {
        return [held](const QByteArray&, quint16) { return held->answerWhenReleased(); };
    }
    void release()
    {
        const std::lock_guard<std::mutex> guard(mutex);
        released = true;
        changed.notify_all();
    }
    bool asked() const { return wasAsked; }

private:
    QList<ProbeTarget> answerWhenReleased()
    {
        std::unique_lock<std::mutex> lock(mutex);
        wasAsked = true;
        changed.wait(lock, [this] { return released; });
        return answer;
    }

    const QList<ProbeTarget> answer;
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<bool> wasAsked{false};
};

} // namespace

class TestServerProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<AdbServerProbe::Outcome>(); }
    void reachesTheServer_data();
    void reachesTheServer();
    void busyProbeIgnoresASecondQuestion();
    void aNameIsTriedAtItsAddressesInTurn_data();
    void aNameIsTriedAtItsAddressesInTurn();
    void aProbeDestroyedDuringItsLookupIsNotCalled();
    void aLookupPastItsLimitDoesNotAnswerTheNextQuestion();
    void serverThatLeavesIsToldApartFromOneThatRefuses_data();
    void serverThatLeavesIsToldApartFromOneThatRefuses();
    void gateRunsNoClientForARejectedAddress();
    void gateVouchesWhileItsWatchStaysOpen_data();
    void gateVouchesWhileItsWatchStaysOpen();
    void clickLines_data();
    void clickLines();
};

void TestServerProbe::reachesTheServer_data()
{
    QTest::addColumn<QString>("listen"); // v4, v6, v4-other, file, abstract, or none
    QTest::addColumn<QString>("socket"); // ADB_SERVER_SOCKET; %1 the port, %2 the folder
    QTest::addColumn<AdbServerProbe::Outcome>("outcome");

    QTest::newRow("IPv4 loopback") << "v4"
                                   << "tcp:%1" << AdbServerProbe::Answered;
    // Nothing on 127.0.0.1 at that port: adb goes on to ::1.
    QTest::newRow("IPv6 loopback after IPv4") << "v6"
                                              << "tcp:localhost:%1" << AdbServerProbe::Answered;
    QTest::newRow("numeric host") << "v4-other"
                                  << "tcp:127.0.0.2:%1" << AdbServerProbe::Answered;
    QTest::newRow("numeric IPv6 host") << "v6"
                                       << "tcp:[::1]:%1" << AdbServerProbe::Answered;
    // Not an address inet_pton reads: the resolver's own, on the lookup's thread.
    QTest::newRow("host looked up") << "v4"
                                    << "tcp:127.1:%1" << AdbServerProbe::Answered;
    QTest::newRow("socket file") << "file"
                                 << "localfilesystem:%2/adb.sock" << AdbServerProbe::Answered;
    QTest::newRow("abstract socket") << "abstract"
                                     << "localabstract:vormix-probe-%3" << AdbServerProbe::Answered;
    QTest::newRow("no TCP server") << "none"
                                   << "tcp:%1" << AdbServerProbe::NoServer;
    QTest::newRow("no socket file") << "none"
                                    << "localfilesystem:%2/adb.sock" << AdbServerProbe::NoServer;
    QTest::newRow("no abstract socket")
        << "none"
        << "localabstract:vormix-probe-%3" << AdbServerProbe::NoServer;
    QTest::newRow("rejected address") << "none"
                                      << "garbage" << AdbServerProbe::NoServer;
}

void TestServerProbe::reachesTheServer()
{
    QFETCH(QString, listen);
    QFETCH(QString, socket);
    QFETCH(AdbServerProbe::Outcome, outcome);

    QTemporaryDir folder;
    Answerer answerer;
    Answerer::requestsSeen.clear();
    quint16 port = closedPort();
    const QByteArray abstractName = QByteArray::number(QCoreApplication::applicationPid());
    if (listen == "v4" || listen == "v6" || listen == "v4-other") {
        const QHostAddress host = listen == "v4"   ? QHostAddress(QHostAddress::LocalHost)
                                  : listen == "v6" ? QHostAddress(QHostAddress::LocalHostIPv6)
                                                   : QHostAddress("127.0.0.2");
        if (!answerer.listenTcp(host) && listen == "v6") {
            QSKIP("this machine has no IPv6 loopback");
        }
        QVERIFY(answerer.port() != 0);
        port = answerer.port();
    } else if (listen == "file") {
        QVERIFY(answerer.listenFile(folder.filePath("adb.sock")));
    } else if (listen == "abstract") {
        QVERIFY(answerer.listenAbstract("vormix-probe-" + abstractName));
    }
    QProcessEnvironment environment;
    environment.insert("ADB_SERVER_SOCKET", QString(socket)
                                                .replace("%1", QString::number(port))
                                                .replace("%2", folder.path())
                                                .replace("%3", QString::fromLatin1(abstractName)));

    AdbServerProbe probe;
    QSignalSpy finished(&probe, &AdbServerProbe::finished);
    probe.ask(adbServerAddress(environment), "host:version", 10000);
    QVERIFY(probe.isProbing());
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).value<AdbServerProbe::Outcome>(), outcome);
    QVERIFY(!probe.isProbing());
    if (outcome == AdbServerProbe::Answered) {
        QCOMPARE(finished.first().at(1).toByteArray(), QByteArray("0029"));
        QCOMPARE(Answerer::requestsSeen, QByteArray("000chost:version"));
    }
}

void TestServerProbe::busyProbeIgnoresASecondQuestion()
{
    Answerer answerer;
    Answerer::requestsSeen.clear();
    QVERIFY(answerer.listenTcp(QHostAddress::LocalHost));
    QProcessEnvironment environment;
    environment.insert("ANDROID_ADB_SERVER_PORT", QString::number(answerer.port()));
    AdbServerProbe probe;
    QSignalSpy finished(&probe, &AdbServerProbe::finished);
    probe.ask(adbServerAddress(environment), "host:version", 10000);
    probe.ask(adbServerAddress(environment), "host:devices", 10000);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(1).toByteArray(), QByteArray("0029"));
    QCOMPARE(Answerer::requestsSeen, QByteArray("000chost:version"));
}

void TestServerProbe::aNameIsTriedAtItsAddressesInTurn_data()
{
    // The ports the lookup gives, in its order: "open" the server's, "closed" nobody's.
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<AdbServerProbe::Outcome>("outcome");

    QTest::newRow("its address answers") << QStringList{"open"} << AdbServerProbe::Answered;
    QTest::newRow("refused, then the next")
        << QStringList{"closed", "open"} << AdbServerProbe::Answered;
    QTest::newRow("no address") << QStringList{} << AdbServerProbe::NoServer;
}

void TestServerProbe::aNameIsTriedAtItsAddressesInTurn()
{
    QFETCH(QStringList, ports);
    QFETCH(AdbServerProbe::Outcome, outcome);

    Answerer answerer;
    QVERIFY(answerer.listenTcp(QHostAddress::LocalHost));
    QList<ProbeTarget> answer;
    for (const QString& port : ports) {
        answer.append(loopbackAt(port == "open" ? answerer.port() : closedPort()));
    }
    AdbServerProbe probe;
    QByteArray askedHost;
    int askedPort = 0;
    probe.setHostLookup([&, answer](const QByteArray& host, quint16 port) {
        askedHost = host;
        askedPort = port;
        return answer;
    });
    QSignalSpy finished(&probe, &AdbServerProbe::finished);
    probe.ask(addressOf("tcp:adb.example:4242"), "host:version", 10000);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).value<AdbServerProbe::Outcome>(), outcome);
    QCOMPARE(askedHost, QByteArray("adb.example"));
    QCOMPARE(askedPort, 4242);
}

// The lookup's thread outlives the probe: its answer must reach no probe that is gone.
void TestServerProbe::aProbeDestroyedDuringItsLookupIsNotCalled()
{
    Answerer answerer;
    QVERIFY(answerer.listenTcp(QHostAddress::LocalHost));
    auto held = std::make_shared<HeldLookup>(QList<ProbeTarget>{loopbackAt(answerer.port())});
    const std::weak_ptr<HeldLookup> running = held;
    auto probe = std::make_unique<AdbServerProbe>();
    probe->setHostLookup(HeldLookup::of(held));
    QSignalSpy finished(probe.get(), &AdbServerProbe::finished);
    probe->ask(addressOf("tcp:adb.example:4242"), "host:version", 10000);
    QTRY_VERIFY_WITH_TIMEOUT(held->asked(), 20000);

    probe.reset();
    held->release();
    held.reset();
    // Gone once the thread has handed its answer over, or dropped it.
    QTRY_VERIFY_WITH_TIMEOUT(running.expired(), 20000);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(finished.count(), 0);
}

// A lookup given up on at the limit answers late, while the probe waits for its next question's.
void TestServerProbe::aLookupPastItsLimitDoesNotAnswerTheNextQuestion()
{
    Answerer answerer;
    QVERIFY(answerer.listenTcp(QHostAddress::LocalHost));
    auto late = std::make_shared<HeldLookup>(QList<ProbeTarget>{loopbackAt(answerer.port())});
    const std::weak_ptr<HeldLookup> lateRunning = late;
    auto next = std::make_shared<HeldLookup>(QList<ProbeTarget>{loopbackAt(closedPort())});
    AdbServerProbe probe;
    QSignalSpy finished(&probe, &AdbServerProbe::finished);
    probe.setHostLookup(HeldLookup::of(late));
    probe.ask(addressOf("tcp:first.example:4242"), "host:version", 50);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().at(0).value<AdbServerProbe::Outcome>(), AdbServerProbe::NoAnswer);

    probe.setHostLookup(HeldLookup::of(next));
    probe.ask(addressOf("tcp:next.example:4242"), "host:version", 10000);
    QTRY_VERIFY_WITH_TIMEOUT(next->asked(), 20000);
    late->release();
    late.reset();
    QTRY_VERIFY_WITH_TIMEOUT(lateRunning.expired(), 20000);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(finished.count(), 1);
    QVERIFY(probe.isProbing());

    // Its own answer, nobody's port: had the late one been taken, the server would have answered.
    next->release();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.last().at(0).value<AdbServerProbe::Outcome>(), AdbServerProbe::NoServer);
}

void TestServerProbe::serverThatLeavesIsToldApartFromOneThatRefuses_data()
{
    QTest::addColumn<bool>("readsQuestion");
    QTest::addColumn<AdbServerProbe::Outcome>("outcome");

    // A server killed while the probe waits: the probe must not call it one that refuses.
    QTest::newRow("gone with the question unread") << false << AdbServerProbe::NoServer;
    QTest::newRow("reads the question, closes without a word") << true << AdbServerProbe::Refused;
}

void TestServerProbe::serverThatLeavesIsToldApartFromOneThatRefuses()
{
    QFETCH(bool, readsQuestion);
    QFETCH(AdbServerProbe::Outcome, outcome);

    LeavingServer server(readsQuestion);
    QVERIFY(server.listen());
    QProcessEnvironment environment;
    environment.insert("ANDROID_ADB_SERVER_PORT", QString::number(server.port));
    AdbServerProbe probe;
    QSignalSpy finished(&probe, &AdbServerProbe::finished);
    probe.ask(adbServerAddress(environment), "host:version", 10000);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).value<AdbServerProbe::Outcome>(), outcome);
}

// adb would refuse the address itself: the gate says so without running the client.
void TestServerProbe::gateRunsNoClientForARejectedAddress()
{
    qputenv("ADB_SERVER_SOCKET", "garbage");
    AdbServerGate gate(QStringLiteral("/nonexistent/adb"));
    AdbServerCheck check;
    int checks = 0;
    connect(&gate, &AdbServerGate::checked, this, [&](const AdbServerCheck& result) {
        check = result;
        ++checks;
    });
    gate.check();
    QVERIFY(gate.isChecking());
    QTRY_COMPARE_WITH_TIMEOUT(checks, 1, 20000);
    qunsetenv("ADB_SERVER_SOCKET");
    QCOMPARE(check.kind, AdbServerCheck::Unusable);
    QVERIFY(!check.clientMayRun());
    QCOMPARE(check.clientVersion, -1);
    QCOMPARE(serverCheckStatusDetail(check),
             QString("ADB_SERVER_SOCKET (not a kind of socket adb knows: garbage)"));
}

void TestServerProbe::gateVouchesWhileItsWatchStaysOpen_data()
{
    QTest::addColumn<int>("serverVersion");
    QTest::addColumn<bool>("tracks");
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("vouches");

    QTest::newRow("our server, watched") << 41 << true << "nothing" << true;
    QTest::newRow("it ends") << 41 << true << "end" << false;
    QTest::newRow("the client's address changes") << 41 << true << "address" << false;
    QTest::newRow("it keeps no watch") << 41 << false << "nothing" << false;
    QTest::newRow("another version") << 40 << true << "nothing" << false;
}

// A client run skips the gate's question only while the gate's own connection to the server
// that answered this client's version is still open, at the address the client would use.
void TestServerProbe::gateVouchesWhileItsWatchStaysOpen()
{
    QFETCH(int, serverVersion);
    QFETCH(bool, tracks);
    QFETCH(QString, then);
    DeliveredFolder folder(DeliveredFolder::Adb);
    ServerStandIn server(serverVersion, true);
    server.tracks = tracks;
    QVERIFY(server.listening);
    AdbServerGate gate(folder.adbFile());
    gate.setLimit(300);
    GateChecks checks(gate);
    QVERIFY(checks.checkOnce(10000));
    QVERIFY(!gate.vouchesForServer()); // the watch is asked for after the first answer
    if (serverVersion == 41 && tracks) {
        // The answer given once the watch is open vouches for the runs after it.
        QTRY_VERIFY_WITH_TIMEOUT((checks.checkOnce(10000), gate.vouchesForServer()), 10000);
    } else {
        for (int i = 0; i < 3; ++i) {
            QVERIFY(checks.checkOnce(10000));
        }
    }
    QCOMPARE(checks.lastKind(),
             serverVersion == 41 ? AdbServerCheck::OurVersion : AdbServerCheck::OtherVersion);
    if (then == "end") {
        server.end();
        QTRY_VERIFY_WITH_TIMEOUT(!gate.vouchesForServer(), 5000);
    } else if (then == "address") {
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.server.serverPort() + 1));
    }
    QTEST(gate.vouchesForServer(), "vouches");
    // Nothing but questions reached the server.
    for (const QString& service : server.services) {
        QVERIFY2(service == "host:version" || service == "host:track-devices", qPrintable(service));
    }
    qunsetenv("ANDROID_ADB_SERVER_PORT");
}

void TestServerProbe::clickLines_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("serverVersion");
    QTest::addColumn<QString>("line");

    QTest::newRow("no server") << int(AdbServerCheck::NoServer) << -1 << "";
    QTest::newRow("our version") << int(AdbServerCheck::OurVersion) << 41 << "";
    QTest::newRow("another version")
        << int(AdbServerCheck::OtherVersion) << 40
        << "Error: Another program's adb is in use (its server, version 40, holds port 5037). "
           "Close that program and try again, or choose to let this program restart adb's "
           "server.";
    QTest::newRow("no answer") << int(AdbServerCheck::NoAnswer) << -1
                               << "Error: adb cannot be used: adb's server at port 5037 does not "
                                  "answer";
    QTest::newRow("refused") << int(AdbServerCheck::Refused) << -1
                             << "Error: adb cannot be used: adb's server at port 5037 gives no "
                                "version";
}

void TestServerProbe::clickLines()
{
    QFETCH(int, kind);
    QFETCH(int, serverVersion);
    QFETCH(QString, line);

    AdbServerCheck check;
    check.kind = static_cast<AdbServerCheck::Kind>(kind);
    check.serverVersion = serverVersion;
    check.clientVersion = 41;
    check.address = adbServerAddress(QProcessEnvironment());
    QCOMPARE(serverCheckClickLine(check), line);
    QCOMPARE(check.clientMayRun(), line.isEmpty());
}

QTEST_GUILESS_MAIN(TestServerProbe)
#include "test_serverprobe.moc"
