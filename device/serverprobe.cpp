#include "serverprobe.h"

#include "adbcommands.h"
#include "adbtext.h"
#include "adbwire.h"
#include "adbwords.h"
#include "tiedchildprocess.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

template <typename T> QByteArray bytesOf(const T& value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), static_cast<int>(sizeof value));
}

QByteArray inetAddress(const QHostAddress& host, quint16 port)
{
    if (host.protocol() == QAbstractSocket::IPv6Protocol) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = host.toIPv6Address();
        std::memcpy(&address.sin6_addr, &bytes, sizeof address.sin6_addr);
        return bytesOf(address);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(host.toIPv4Address());
    return bytesOf(address);
}

bool isConnectionRefusal(int error)
{
    return error == ECONNREFUSED || error == ENOENT || error == ENOTSOCK || error == EHOSTUNREACH ||
           error == ENETUNREACH || error == EADDRNOTAVAIL || error == EACCES;
}

// A server that ends with the question unread or still queued resets the connection: nothing
// runs there any more, whichever of the two the probe saw first.
bool isGoneUnanswered(int error, const QByteArray& reply)
{
    return (error == ECONNRESET || error == EPIPE) && reply.isEmpty();
}

} // namespace

AdbServerProbe::AdbServerProbe(QObject* parent) : QObject(parent)
{
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    connect(&limit, &QTimer::timeout, this, [this] { finish(NoAnswer); });
}

AdbServerProbe::~AdbServerProbe()
{
    if (lookupId >= 0) {
        QHostInfo::abortHostLookup(lookupId);
    }
    closeSocket();
}

void AdbServerProbe::ask(const AdbServerAddress& address, const QByteArray& service,
                         int timeLimitMs)
{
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
        const QByteArray name = address.kind == AdbServerAddress::LocalAbstract
                                    ? QByteArray(1, '\0') + address.name.toUtf8()
                                    : QFile::encodeName(address.name);
        if (name.size() > static_cast<int>(sizeof local.sun_path)) {
            finishLater(NoServer);
            return;
        }
        std::memcpy(local.sun_path, name.constData(), static_cast<size_t>(name.size()));
        // An abstract name is exactly its bytes long, without a terminating zero.
        QByteArray bytes = bytesOf(local);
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
        targets.append({inetAddress(QHostAddress(QHostAddress::LocalHost), address.port), AF_INET});
        targets.append(
            {inetAddress(QHostAddress(QHostAddress::LocalHostIPv6), address.port), AF_INET6});
        connectNext();
        return;
    }
    const QHostAddress numeric(address.host);
    if (!numeric.isNull()) {
        targets.append({inetAddress(numeric, address.port),
                        numeric.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET});
        connectNext();
        return;
    }
    // A name is looked up away from this thread; the limit covers the lookup too.
    const quint16 port = address.port;
    lookupId = QHostInfo::lookupHost(address.host, this, [this, port](const QHostInfo& info) {
        for (const QHostAddress& host : info.addresses()) {
            targets.append({inetAddress(host, port),
                            host.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET});
        }
        onLookedUp(info);
    });
}

void AdbServerProbe::onLookedUp(const QHostInfo&)
{
    lookupId = -1;
    if (busy) {
        connectNext();
    }
}

void AdbServerProbe::connectNext()
{
    while (!targets.isEmpty()) {
        const Target target = targets.takeFirst();
        fd = ::socket(target.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            continue;
        }
        const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(target.sockaddr.constData()),
                                 static_cast<socklen_t>(target.sockaddr.size()));
        if (rc == 0 || errno == EINPROGRESS || errno == EAGAIN) {
            writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
            connect(writeNotifier, &QSocketNotifier::activated, this, &AdbServerProbe::onWritable);
            return;
        }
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
    writeNotifier->setEnabled(false);
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
        closeSocket();
        connectNext();
        return;
    }
    const ssize_t sent =
        ::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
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
        if (busy) {
            finish(outcome);
        }
    });
}

void AdbServerProbe::finish(Outcome outcome, const QByteArray& payload)
{
    limit.stop();
    if (lookupId >= 0) {
        QHostInfo::abortHostLookup(lookupId);
        lookupId = -1;
    }
    targets.clear();
    closeSocket();
    busy = false;
    emit finished(outcome, payload);
}

AdbServerGate::AdbServerGate(const QString& adbProgram, QObject* parent)
    : QObject(parent), adb(adbProgram), versionProcess(new TiedChildProcess(this))
{
    versionLimit.setSingleShot(true);
    versionLimit.setTimerType(Qt::PreciseTimer);
    connect(&versionLimit, &QTimer::timeout, versionProcess, &QProcess::kill);
    connect(
        versionProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, [this] {
            versionLimit.stop();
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
    connect(versionProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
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
}

AdbServerGate::~AdbServerGate()
{
    stop();
}

void AdbServerGate::check()
{
    if (checking) {
        return; // the check under way answers this call too
    }
    checking = true;
    address = adbServerAddress();
    if (address.kind == AdbServerAddress::Rejected) {
        AdbServerCheck check;
        check.kind = AdbServerCheck::Unusable;
        check.address = address;
        check.reason = address.where();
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
    checking = false;
    versionLimit.stop();
    if (versionProcess->state() != QProcess::NotRunning) {
        versionProcess->kill();
        versionProcess->waitForFinished(1000);
    }
}

void AdbServerGate::probe()
{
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
        check.kind = check.serverVersion < 0             ? AdbServerCheck::Refused
                     : check.serverVersion == ourVersion ? AdbServerCheck::OurVersion
                                                         : AdbServerCheck::OtherVersion;
        break;
    }
    report(check);
}

void AdbServerGate::report(const AdbServerCheck& check)
{
    if (!checking) {
        return; // stopped meanwhile
    }
    checking = false;
    emit checked(check);
}
