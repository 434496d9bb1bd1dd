#pragma once

#include "adbserveraddress.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class QSocketNotifier;
class TiedChildProcess;

// One address the probe connects to: a socket address of its family, port included.
struct ProbeTarget
{
    QByteArray sockaddr;
    int family = 0;
};

// A numeric IPv4 or IPv6 address; false for anything else, which is a name to look up.
bool numericProbeTarget(const QString& host, quint16 port, ProbeTarget* target);
// A host name's addresses, in the order getaddrinfo gives them, as adb's client tries them;
// empty when it has none. Blocks as long as the resolver does: run away from the thread.
QList<ProbeTarget> lookUpHost(const QByteArray& host, quint16 port);

// Asks the adb server that the client would use for a host service ("host:version",
// "host:devices") without the adb client, which would kill a server of another version to start
// its own. Never blocks: the answer comes as a signal, within the time limit.
class AdbServerProbe : public QObject
{
    Q_OBJECT

public:
    enum Outcome
    {
        NoServer, // nothing to connect to: refused, no socket, no such host; or reset unanswered
        Answered, // the payload holds the answer
        Refused,  // it answered "FAIL", garbage, or closed before a whole answer
        NoAnswer, // no whole answer within the limit
    };

    explicit AdbServerProbe(QObject* parent = nullptr);
    ~AdbServerProbe() override;

    // One question at a time; a second ask while one is under way is ignored.
    void ask(const AdbServerAddress& address, const QByteArray& service, int timeLimitMs);
    bool isProbing() const { return busy; }

    // With it set, the connection of an answered question stays open for takeConnection():
    // for a service that goes on, such as "host:track-devices".
    void setKeepsConnection(bool keep) { keepsConnection = keep; }
    // The socket kept from the last answer, now the caller's to close; -1 when none.
    int takeConnection();

    // Called on a thread of its own; lookUpHost unless a test puts a lookup of its own here.
    using HostLookup = std::function<QList<ProbeTarget>(const QByteArray& host, quint16 port)>;
    void setHostLookup(HostLookup resolver) { hostLookup = std::move(resolver); }

signals:
    void finished(AdbServerProbe::Outcome outcome, const QByteArray& payload);

private:
    struct Lookup;
    void lookUp(const QByteArray& host, quint16 port);
    void onLookedUp(const std::shared_ptr<Lookup>& which, const QList<ProbeTarget>& found);
    void dropLookup();
    void connectNext();
    void onWritable();
    void onReadable();
    void closeSocket();
    void finishLater(Outcome outcome);
    void finish(Outcome outcome, const QByteArray& payload = QByteArray());

    QList<ProbeTarget> targets;
    int fd = -1;
    HostLookup hostLookup = lookUpHost;
    // The lookup under way, shared with its thread; null when none is.
    std::shared_ptr<Lookup> lookup;
    bool busy = false;
    QSocketNotifier* writeNotifier = nullptr;
    QSocketNotifier* readNotifier = nullptr;
    QTimer limit;
    QByteArray request;
    QByteArray reply;
    bool keepsConnection = false;
    int keptConnection = -1;
};

// What stands at the server's address, against this program's adb client.
struct AdbServerCheck
{
    enum Kind
    {
        NoServer,     // nothing runs there: the client may start one, as any adb command does
        OurVersion,   // a server the client works with
        OtherVersion, // another program's server, which the client would kill
        NoAnswer,     // it took the connection and said nothing within the limit
        Refused,      // it answered, but not with a version
        Unusable,     // adb rejects the address itself, or the client tells no version
    };
    Kind kind = NoServer;
    AdbServerAddress address;
    int serverVersion = -1;
    int clientVersion = -1;
    // Unusable: why.
    QString reason;
    // Unusable because the client itself cannot be started: a run of it harms nothing.
    bool clientFailedToStart = false;

    // Whether an adb client run harms nothing and can work.
    bool clientMayRun() const { return kind == NoServer || kind == OurVersion; }
};

// Tells, before any adb client run, whether that run is safe: it learns the client's version once
// ("adb version" touches no server) and asks the server at the client's address for its own.
// check() answers through checked(), once per call, never by a nested event loop.
class AdbServerGate : public QObject
{
    Q_OBJECT

public:
    explicit AdbServerGate(const QString& adbProgram, QObject* parent = nullptr);
    ~AdbServerGate() override;

    void check();
    bool isChecking() const { return checking; }
    // True when the server at the client's address is known, without asking it again, to be the
    // one that answered this client's version: a connection of the gate's own to it has stayed
    // open since, and a server that went away would have closed it. A client run may then start
    // at once; otherwise it waits for check().
    bool vouchesForServer();
    // -1 until "adb version" has told it.
    int clientVersion() const { return ourVersion; }
    // The client's own process ids while it runs, for those that must see no adb left.
    QList<qint64> processIds() const;
    void stop();

    static constexpr int limitMs = 3000;
    // The limit of "adb version" and of the probe; tests shorten it.
    void setLimit(int ms) { limit = ms; }

signals:
    void checked(const AdbServerCheck& check);

private:
    void probe();
    void onProbed(AdbServerProbe::Outcome outcome, const QByteArray& payload);
    void report(const AdbServerCheck& check);
    void watchServer();
    void onWatchAnswered(AdbServerProbe::Outcome outcome);
    bool watchStillOpen();
    void dropWatch();

    QString adb;
    TiedChildProcess* versionProcess;
    QTimer versionLimit;
    AdbServerProbe serverProbe;
    AdbServerAddress address;
    int ourVersion = -1;
    bool checking = false;
    int limit = limitMs;
    // The gate's own "host:track-devices" connection to the server, which it only drains.
    AdbServerProbe watchProbe;
    int watch = -1;
    QSocketNotifier* watchNotifier = nullptr;
    AdbServerAddress watchAddress;
    // The server answered this client's version while the connection was open.
    bool watchVouches = false;
    // Until stop(): a connection that the watch's question opens afterwards is closed at once.
    bool watchWanted = false;
};
