/*
 * Speaks to adb's server over a non-blocking socket to learn whether one runs and which version it
 * has. AdbServerProbe asks one service: it gathers addresses, tries them in turn, sends the
 * request and collects the reply until it is whole, refused or out of time. AdbServerGate compares
 * the server's version with the client's and reports the result. After a match it opens a second,
 * lasting connection; while that stays open, a further match lets vouchesForServer() answer
 * without asking the server again.
 */
#include "serverprobe.h"

#include "adbcommands.h"
#include "adbtext.h"
#include "adbwire.h"
#include "adbwords.h"
#include "tiedchildprocess.h"

#include <QFile>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Copies the raw bytes of a socket address, so that targets of different families fit one type. T
// must be a plain structure without pointers to data of its own.
template <typename T> QByteArray bytesOf(const T& value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), static_cast<int>(sizeof value));
}

// The host comes in network byte order already, as inet_pton() and htonl() give it; only the port
// is converted here.
ProbeTarget inet4Target(const in_addr& host, quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr = host;
    return {bytesOf(address), AF_INET};
}

ProbeTarget inet6Target(const in6_addr& host, quint16 port)
{
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = host;
    return {bytesOf(address), AF_INET6};
}

// Errors after which connectNext() goes on to the next address, as nothing can be reached at this
// one. ENOENT is a local socket whose file does not exist.
bool isConnectionRefusal(int error)
{
    return error == ECONNREFUSED || error == ENOENT || error == ENOTSOCK || error == EHOSTUNREACH ||
           error == ENETUNREACH || error == EADDRNOTAVAIL || error == EACCES;
}

// A server that ends with the question unread or still queued resets the connection: nothing
// runs there any more, whichever of the two the probe saw first.
bool isGoneUnanswered(int error, const QByteArray& reply)
{
    // Once part of a reply has come, a reset no longer means that there is no server; it then ends
    // as Refused.
    return (error == ECONNRESET || error == EPIPE) && reply.isEmpty();
}

} // namespace

// Reads written addresses only and asks no name service. On false the target is left as it was,
// and ask() looks the host up as a name.
bool numericProbeTarget(const QString& host, quint16 port, ProbeTarget* target)
{
    const QByteArray text = host.toUtf8();
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1) {
        *target = inet4Target(v4, port);
        return true;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.constData(), &v6) == 1) {
        *target = inet6Target(v6, port);
        return true;
    }
    return false;
}

QList<ProbeTarget> lookUpHost(const QByteArray& host, quint16 port)
{
    // As adb's client asks: any family, stream sockets, the port a number.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    QList<ProbeTarget> targets;
    if (::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found) !=
        0) {
        // A failed lookup leaves nothing to free. The empty list becomes NoServer in
        // connectNext().
        return targets;
    }
    for (const addrinfo* each = found; each; each = each->ai_next) {
        if (each->ai_family == AF_INET || each->ai_family == AF_INET6) {
            // The bytes are copied because freeaddrinfo() below releases the whole chain.
            targets.append({QByteArray(reinterpret_cast<const char*>(each->ai_addr),
                                       static_cast<int>(each->ai_addrlen)),
                            each->ai_family});
        }
    }
    ::freeaddrinfo(found);
    return targets;
}

// What the probe and its lookup's thread share. The thread hands its answer over only while the
// probe still waits for this very lookup; the probe lets go of it when it stops waiting or is
// destroyed, under the same mutex, so the thread never reaches a probe that is gone.
struct AdbServerProbe::Lookup
{
    std::mutex mutex;
    AdbServerProbe* owner = nullptr;
};

AdbServerProbe::AdbServerProbe(QObject* parent) : QObject(parent)
{
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    // One limit covers the lookup, the connecting and the reply together, whichever of them it
    // cuts short.
    connect(&limit, &QTimer::timeout, this, [this] { finish(NoAnswer); });
}

AdbServerProbe::~AdbServerProbe()
{
    dropLookup();
    closeSocket();
    // A kept connection that nobody took still belongs to the probe, and closeSocket() does not
    // know of it.
    if (keptConnection >= 0) {
        ::close(keptConnection);
    }
}

// Hands the descriptor over to the caller, who must close it. Gives -1 when there is none, and so
// also on a second call.
int AdbServerProbe::takeConnection()
{
    const int taken = keptConnection;
    keptConnection = -1;
    return taken;
}

void AdbServerProbe::ask(const AdbServerAddress& address, const QByteArray& service,
                         int timeLimitMs)
{
    // One question at a time: a call during another is dropped and gets no finished() of its own.
    if (busy) {
        return;
    }
    busy = true;
    reply.clear();
    targets.clear();
    // adb's smart-socket request: four hex digits of length, then the service.
    request = QByteArray::number(service.size(), 16).rightJustified(4, '0') + service;
    limit.start(timeLimitMs);
    switch (address.kind) {
    case AdbServerAddress::Rejected:
        finishLater(NoServer);
        return;
    case AdbServerAddress::LocalAbstract:
    case AdbServerAddress::LocalFilesystem: {
        sockaddr_un local{};
        local.sun_family = AF_UNIX;
        // The leading zero byte puts the name into Linux's abstract namespace and counts towards
        // its length.
        const QByteArray name = address.kind == AdbServerAddress::LocalAbstract
                                    ? QByteArray(1, '\0') + address.name.toUtf8()
                                    : QFile::encodeName(address.name);
        // Tested before the memcpy below, which would otherwise write past sun_path.
        if (name.size() > static_cast<int>(sizeof local.sun_path)) {
            finishLater(NoServer);
            return;
        }
        std::memcpy(local.sun_path, name.constData(), static_cast<size_t>(name.size()));
        // An abstract name is exactly its bytes long, without a terminating zero.
        QByteArray bytes = bytesOf(local);
        // On Linux sun_path starts at byte 2, so the name "adb" with its leading zero gives 2 + 4
        // = 6 bytes. With the full structure the trailing zeros would be part of the name, and it
        // would match no server.
        if (address.kind == AdbServerAddress::LocalAbstract) {
            bytes.truncate(static_cast<int>(offsetof(sockaddr_un, sun_path)) + name.size());
        }
        targets.append({bytes, AF_UNIX});
        connectNext();
        return;
    }
    case AdbServerAddress::Tcp:
        break;
    }
    if (address.isLocal()) {
        // As adb: IPv4's loopback first, IPv6's when that fails.
        targets.append(inet4Target({htonl(INADDR_LOOPBACK)}, address.port));
        targets.append(inet6Target(in6addr_loopback, address.port));
        connectNext();
        return;
    }
    ProbeTarget numeric;
    if (numericProbeTarget(address.host, address.port, &numeric)) {
        targets.append(numeric);
        connectNext();
        return;
    }
    // A name is looked up away from this thread; the limit covers the lookup too.
    lookUp(address.host.toUtf8(), address.port);
}

void AdbServerProbe::lookUp(const QByteArray& host, quint16 port)
{
    auto shared = std::make_shared<Lookup>();
    // Set before the thread starts, so this first write needs no lock.
    shared->owner = this;
    lookup = shared;
    try {
        // The thread may outlive the probe, so it gets copies of all it needs, the lookup function
        // included, and reads no member of the probe.
        std::thread([shared, host, port, resolve = hostLookup] {
            const QList<ProbeTarget> found = resolve(host, port);
            // Held until the call is queued: dropLookup() waits for the same mutex, so the probe
            // cannot be destroyed between the test of owner and its use.
            const std::lock_guard<std::mutex> guard(shared->mutex);
            if (AdbServerProbe* owner = shared->owner) {
                // Queued to the probe's thread; a probe destroyed meanwhile drops the call.
                QMetaObject::invokeMethod(
                    owner, [owner, shared, found] { owner->onLookedUp(shared, found); },
                    Qt::QueuedConnection);
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: as a name that has no address.
        lookup.reset();
        finishLater(NoServer);
    }
}

void AdbServerProbe::onLookedUp(const std::shared_ptr<Lookup>& which,
                                const QList<ProbeTarget>& found)
{
    if (which != lookup) {
        return; // a lookup given up on, whose answer was already on its way
    }
    lookup.reset();
    targets = found;
    connectNext();
}

void AdbServerProbe::dropLookup()
{
    if (lookup) {
        const std::lock_guard<std::mutex> guard(lookup->mutex);
        lookup->owner = nullptr;
    }
    lookup.reset();
}

void AdbServerProbe::connectNext()
{
    while (!targets.isEmpty()) {
        // Taken off the list, so that a later call, after a connection that failed in
        // onWritable(), goes on with the next address.
        const ProbeTarget target = targets.takeFirst();
        fd = ::socket(target.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            continue;
        }
        const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(target.sockaddr.constData()),
                                 static_cast<socklen_t>(target.sockaddr.size()));
        // A non-blocking connect is often still in progress here. The socket turns writable once
        // the result is known, so a connection made at once and one under way both continue in
        // onWritable().
        if (rc == 0 || errno == EINPROGRESS || errno == EAGAIN) {
            writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
            connect(writeNotifier, &QSocketNotifier::activated, this, &AdbServerProbe::onWritable);
            return;
        }
        // Saved first, since closing the socket may change errno.
        const int error = errno;
        closeSocket();
        if (!isConnectionRefusal(error)) {
            finishLater(NoServer);
            return;
        }
    }
    // Reported later, so that the caller always hears from a probe after ask() returned.
    finishLater(NoServer);
}

void AdbServerProbe::onWritable()
{
    // A connected socket stays writable, so the notifier would go on firing.
    writeNotifier->setEnabled(false);
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    // The result of a connect that finished in the background. With a server on IPv6's loopback
    // only, IPv4's is refused here and the next target, ::1, is tried.
    if (error != 0) {
        closeSocket();
        connectNext();
        return;
    }
    // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE, which ends the program by default;
    // with it the send fails with EPIPE.
    const ssize_t sent =
        ::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
    // The short request has to go out in one piece; a partial send is not resumed but ends the
    // question.
    if (sent != request.size()) {
        finish(sent < 0 && isGoneUnanswered(errno, reply) ? NoServer : Refused);
        return;
    }
    readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(readNotifier, &QSocketNotifier::activated, this, &AdbServerProbe::onReadable);
}

void AdbServerProbe::onReadable()
{
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // Nothing to read after all; the notifier stays on and calls again.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (got < 0 && isGoneUnanswered(errno, reply)) {
        finish(NoServer);
        return;
    }
    if (got > 0) {
        reply.append(buffer, static_cast<int>(got));
    }
    QByteArray payload;
    // The reply may come in pieces, so all that has arrived is looked at each time. An unfinished
    // one waits for more, unless the connection has ended or failed: then it is Refused.
    const HostReply taken = takeHostReply(reply, payload);
    if (taken == HostReply::Whole) {
        finish(Answered, payload);
    } else if (taken == HostReply::Refused || got <= 0) {
        finish(Refused);
    }
}

void AdbServerProbe::closeSocket()
{
    // Possibly called from the notifier's own signal, so it goes later.
    for (QSocketNotifier* notifier : {writeNotifier, readNotifier}) {
        if (notifier) {
            // Silenced before the descriptor is closed, because the system may give the same
            // number to the next socket.
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    writeNotifier = nullptr;
    readNotifier = nullptr;
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void AdbServerProbe::finishLater(Outcome outcome)
{
    QTimer::singleShot(0, this, [this, outcome] {
        // The time limit may have ended the question before this runs; finished() must not come
        // twice for it.
        if (busy) {
            finish(outcome);
        }
    });
}

void AdbServerProbe::finish(Outcome outcome, const QByteArray& payload)
{
    limit.stop();
    dropLookup();
    targets.clear();
    // The open socket moves to keptConnection, and an earlier one that was never taken is closed
    // so that it does not leak.
    if (keepsConnection && outcome == Answered && fd >= 0) {
        if (keptConnection >= 0) {
            ::close(keptConnection);
        }
        keptConnection = fd;
        fd = -1; // closeSocket() lets go of the notifiers only
    }
    closeSocket();
    // Cleared before the signal, so that a receiver may call ask() again from its slot.
    busy = false;
    emit finished(outcome, payload);
}

AdbServerGate::AdbServerGate(const QString& adbProgram, QObject* parent)
    : QObject(parent), adb(adbProgram), versionProcess(new TiedChildProcess(this))
{
    versionLimit.setSingleShot(true);
    versionLimit.setTimerType(Qt::PreciseTimer);
    connect(&versionLimit, &QTimer::timeout, versionProcess, &ChildProcess::kill);
    connect(versionProcess, &ChildProcess::finished, this, [this] {
        versionLimit.stop();
        // Kept once it is known: check() starts the client only while ourVersion is below zero.
        ourVersion = adbClientVersion(adbBytesToText(versionProcess->readAllStandardOutput()));
        if (ourVersion < 0) {
            AdbServerCheck check;
            check.kind = AdbServerCheck::Unusable;
            check.address = address;
            check.reason = trackerTroubleText(TrackerTrouble::NoClientVersion, QString());
            report(check);
            return;
        }
        probe();
    });
    connect(versionProcess, &ChildProcess::errorOccurred, this,
            [this](QProcess::ProcessError error) {
                // A process that fails to start never sends finished, so the check has to be
                // reported here. Other errors are left to the finished handler.
                if (error != QProcess::FailedToStart) {
                    return;
                }
                versionLimit.stop();
                AdbServerCheck check;
                check.kind = AdbServerCheck::Unusable;
                check.address = address;
                check.reason = versionProcess->errorString();
                check.clientFailedToStart = true;
                report(check);
            });
    connect(&serverProbe, &AdbServerProbe::finished, this, &AdbServerGate::onProbed);
    watchProbe.setKeepsConnection(true);
    connect(&watchProbe, &AdbServerProbe::finished, this, &AdbServerGate::onWatchAnswered);
}

AdbServerGate::~AdbServerGate()
{
    stop();
}

// True only if the server's version matched while the watch connection was open, the address is
// still the same and that connection has not ended since. Otherwise the watch is dropped, and a
// new check() is needed to build it up again.
bool AdbServerGate::vouchesForServer()
{
    if (!watchVouches || ourVersion < 0) {
        return false;
    }
    // The address is the environment's of the moment, as the client reads it.
    if (!(adbServerAddress() == watchAddress) || !watchStillOpen()) {
        dropWatch();
        return false;
    }
    return true;
}

void AdbServerGate::watchServer()
{
    if (watch >= 0 || watchProbe.isProbing()) {
        return;
    }
    watchWanted = true;
    // Noted when the question is asked, as a later check() may change address before the answer
    // comes.
    watchAddress = address;
    // The server keeps this service's connection open after its answer and sends device changes on
    // it, so its end shows that the server went away.
    watchProbe.ask(address, "host:track-devices", limit);
}

void AdbServerGate::onWatchAnswered(AdbServerProbe::Outcome outcome)
{
    const int taken = watchProbe.takeConnection();
    // The descriptor is ours from here on. If stop() came in between or a watch already exists, it
    // has to be closed.
    if (taken >= 0 && (!watchWanted || watch >= 0)) {
        ::close(taken);
        return;
    }
    if (outcome != AdbServerProbe::Answered || taken < 0) {
        return; // each client run keeps asking the server
    }
    watch = taken;
    watchVouches = false; // until the server answers the version with this connection open
    watchNotifier = new QSocketNotifier(watch, QSocketNotifier::Read, this);
    // Fires both for new device lists and for the end of the connection; watchStillOpen() tells
    // them apart.
    connect(watchNotifier, &QSocketNotifier::activated, this, [this] {
        if (!watchStillOpen()) {
            dropWatch();
        }
    });
}

bool AdbServerGate::watchStillOpen()
{
    if (watch < 0) {
        return false;
    }
    // What the server pushes is not read; only its end matters.
    char buffer[4096];
    for (;;) {
        // Reading the queue empty also keeps the notifier from firing again for the same bytes.
        const ssize_t got = ::recv(watch, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // An empty queue means the connection lives. Zero bytes mean the server closed it, and any
        // other error counts as its end too.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void AdbServerGate::dropWatch()
{
    watchVouches = false;
    if (watchNotifier) {
        // Possibly called from the notifier's own signal.
        watchNotifier->setEnabled(false);
        watchNotifier->deleteLater();
        watchNotifier = nullptr;
    }
    if (watch >= 0) {
        ::close(watch);
        watch = -1;
    }
}

void AdbServerGate::check()
{
    if (checking) {
        return; // the check under way answers this call too
    }
    checking = true;
    // Read once for each check, so that the probe and the report speak of the same server.
    address = adbServerAddress();
    if (address.kind == AdbServerAddress::Rejected) {
        AdbServerCheck check;
        check.kind = AdbServerCheck::Unusable;
        check.address = address;
        check.reason = address.where();
        // Reported from the event loop, so that the caller hears of it after check() has returned,
        // as with a probe.
        QTimer::singleShot(0, this, [this, check] { report(check); });
        return;
    }
    if (ourVersion < 0) {
        versionLimit.start(limit);
        versionProcess->startTied(adb, AdbCommand::version());
        return;
    }
    probe();
}

QList<qint64> AdbServerGate::processIds() const
{
    if (versionProcess->state() == QProcess::NotRunning) {
        return {};
    }
    return {versionProcess->processId()};
}

void AdbServerGate::stop()
{
    watchWanted = false;
    dropWatch();
    // Cleared before the kill, so that a report the ending process causes is dropped in report().
    // In the same way watchWanted makes a late watch connection close.
    checking = false;
    versionLimit.stop();
    if (versionProcess->state() != QProcess::NotRunning) {
        versionProcess->kill();
        versionProcess->waitForFinished(1000);
    }
}

void AdbServerGate::probe()
{
    // "host:version" is 12 bytes long, so the probe sends "000chost:version".
    serverProbe.ask(address, "host:version", limit);
}

void AdbServerGate::onProbed(AdbServerProbe::Outcome outcome, const QByteArray& payload)
{
    AdbServerCheck check;
    check.address = address;
    check.clientVersion = ourVersion;
    switch (outcome) {
    case AdbServerProbe::NoServer:
        check.kind = AdbServerCheck::NoServer;
        break;
    case AdbServerProbe::NoAnswer:
        check.kind = AdbServerCheck::NoAnswer;
        break;
    case AdbServerProbe::Refused:
        check.kind = AdbServerCheck::Refused;
        break;
    case AdbServerProbe::Answered:
        check.serverVersion = serverVersionOf(payload);
        // A payload that holds no readable version counts as Refused, not as another version.
        check.kind = check.serverVersion < 0             ? AdbServerCheck::Refused
                     : check.serverVersion == ourVersion ? AdbServerCheck::OurVersion
                                                         : AdbServerCheck::OtherVersion;
        break;
    }
    if (check.kind == AdbServerCheck::OurVersion) {
        // Answered while the gate's own connection stayed open: the same server.
        watchVouches = watchAddress == address && watchStillOpen();
        // The first match finds no watch and opens one, without vouching yet. A second match with
        // that connection still open sets watchVouches. If the address changed or the connection
        // ended in between, it starts over with a new watch.
        if (!watchVouches) {
            dropWatch();
            watchServer();
        }
    } else {
        dropWatch();
    }
    report(check);
}

void AdbServerGate::report(const AdbServerCheck& check)
{
    if (!checking) {
        return; // stopped meanwhile
    }
    // Cleared before the signal, so that a receiver can start the next check() from its slot.
    checking = false;
    emit checked(check);
}
