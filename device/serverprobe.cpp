#include "serverprobe.h"

#include "adbwire.h"

#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

AdbServerProbe::AdbServerProbe(QObject* parent) : QObject(parent)
{
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this, [this] { finish(NoAnswer); });
}

AdbServerProbe::~AdbServerProbe()
{
    if (fd >= 0) {
        ::close(fd);
    }
}

quint16 AdbServerProbe::serverPort()
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("ANDROID_ADB_SERVER_PORT", &ok);
    return ok && port > 0 && port < 65536 ? static_cast<quint16>(port) : quint16{5037};
}

void AdbServerProbe::ask(quint16 port, const QByteArray& service, int timeLimitMs)
{
    if (fd >= 0) {
        return;
    }
    reply.clear();
    // adb's smart-socket request: four hex digits of length, then the service.
    request = QByteArray::number(service.size(), 16).rightJustified(4, '0') + service;
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        // Reported later, so that the caller always hears from a probe after probe() returned.
        QTimer::singleShot(0, this, [this] { emit finished(NoAnswer, QByteArray()); });
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (rc != 0 && errno != EINPROGRESS) {
        const Outcome outcome = errno == ECONNREFUSED ? NoServer : NoAnswer;
        ::close(fd);
        fd = -1;
        QTimer::singleShot(0, this, [this, outcome] { emit finished(outcome, QByteArray()); });
        return;
    }
    limit.start(timeLimitMs);
    writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(writeNotifier, &QSocketNotifier::activated, this, &AdbServerProbe::onWritable);
}

void AdbServerProbe::onWritable()
{
    writeNotifier->setEnabled(false);
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
        finish(error == ECONNREFUSED ? NoServer : NoAnswer);
        return;
    }
    if (::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) !=
        request.size()) {
        finish(NoAnswer);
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
    if (got > 0) {
        reply.append(buffer, static_cast<int>(got));
    }
    QByteArray payload;
    const HostReply taken = takeHostReply(reply, payload);
    if (taken == HostReply::Whole) {
        finish(Answered, payload);
    } else if (taken == HostReply::Refused || got <= 0) {
        finish(NoAnswer);
    }
}

void AdbServerProbe::finish(Outcome outcome, const QByteArray& payload)
{
    limit.stop();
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
    emit finished(outcome, payload);
}
