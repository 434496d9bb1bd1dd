#include "singleinstance.h"

#include "simulatedheadset.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "vormix.instance", QtInfoMsg)

namespace {

constexpr char baseName[] = "vormix-oculus-quest";
constexpr char raiseWord[] = "raise";
constexpr char raisedWord[] = "raised";
constexpr char elsewhereWord[] = "elsewhere";
// A line longer than this is no copy of ours: the connection is dropped.
constexpr int lineLimit = 1024;
// Each value on the wire, so that a line of the longest values stays within the limit.
constexpr int valueLimit = 200;
// Long enough for a copy that is busy painting, short enough that a second start that finds a
// hung copy tells so at once.
constexpr int answerLimitMs = 2000;
// Later starts that may wait for the first copy to take their connection.
constexpr int backlog = 50;

QString systemError(const char* call, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(call),
                                        QString::fromLocal8Bit(std::strerror(error)));
}

bool socketAddress(const QString& path, sockaddr_un* address)
{
    const QByteArray name = QFile::encodeName(path);
    *address = {};
    address->sun_family = AF_UNIX;
    if (name.size() >= static_cast<int>(sizeof address->sun_path)) {
        return false;
    }
    std::memcpy(address->sun_path, name.constData(), static_cast<size_t>(name.size()));
    return true;
}

// The line up to its end, at most lineLimit bytes of it; empty while none has come whole.
QByteArray firstLine(const QByteArray& received)
{
    const int end = received.indexOf('\n');
    return end < 0 ? QByteArray() : received.left(qMin(end + 1, lineLimit));
}

// Whether the socket becomes ready within the limit; a signal does not cut the wait short.
bool waitFor(int fd, short events, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    pollfd ready{fd, events, 0};
    int got = 0;
    do {
        got = ::poll(&ready, 1, static_cast<int>(deadline.remainingTime()));
    } while (got < 0 && errno == EINTR);
    return got > 0;
}

// A connection to the first copy's socket, within the limit; -1 when there is none.
int connectTo(const QString& path)
{
    sockaddr_un address;
    if (!socketAddress(path, &address)) {
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const QDeadlineTimer deadline(answerLimitMs);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        const int error = errno;
        if (error == EINPROGRESS && waitFor(fd, POLLOUT, answerLimitMs)) {
            int failure = 0;
            socklen_t size = sizeof failure;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0) {
                return fd;
            }
        }
        // A full backlog: the first copy has not taken the earlier starts yet.
        if (error != EAGAIN || deadline.hasExpired()) {
            ::close(fd);
            return -1;
        }
        ::poll(nullptr, 0, 10);
    }
}

bool sendWithin(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        if (!waitFor(fd, POLLOUT, answerLimitMs)) {
            return false;
        }
        const ssize_t now = ::send(fd, bytes.constData() + sent,
                                   static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (now < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        sent += qMax<ssize_t>(now, 0);
    }
    return true;
}

// One later start's connection, until it has its answer or goes away.
class LaterStart : public QObject
{
public:
    LaterStart(int socket, std::function<QByteArray(const QByteArray&)> answerer, QObject* parent)
        : QObject(parent), fd(socket), answer(std::move(answerer)),
          notifier(new QSocketNotifier(socket, QSocketNotifier::Read, this))
    {
        connect(notifier, &QSocketNotifier::activated, this, &LaterStart::onReadable);
    }
    ~LaterStart() override
    {
        delete notifier;
        ::close(fd);
    }
    LaterStart(const LaterStart&) = delete;
    LaterStart& operator=(const LaterStart&) = delete;

private:
    void onReadable()
    {
        char buffer[lineLimit + 1];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        if (got <= 0) {
            end();
            return;
        }
        received.append(buffer, static_cast<int>(got));
        const QByteArray line = firstLine(received);
        if (line.isEmpty()) {
            if (received.size() > lineLimit) {
                end();
            }
            return;
        }
        // A line fits the empty socket's buffer at once.
        const QByteArray reply = answer(line);
        if (!reply.isEmpty()) {
            (void)::send(fd, reply.constData(), static_cast<size_t>(reply.size()), MSG_NOSIGNAL);
        }
        end();
    }

    void end()
    {
        // From the notifier's own signal, so it goes later.
        notifier->setEnabled(false);
        deleteLater();
    }

    int fd;
    std::function<QByteArray(const QByteArray&)> answer;
    QSocketNotifier* notifier;
    QByteArray received;
};

// Why the folder cannot hold the lock; empty when it is a folder of this user's alone. The real
// uid, so that a program started with sudo keeps to the user's own.
QString folderProblem(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return QStringLiteral("%1 is missing").arg(path);
    }
    if (!S_ISDIR(info.st_mode)) {
        return QStringLiteral("%1 is not a folder").arg(path);
    }
    if (info.st_uid != ::getuid()) {
        return QStringLiteral("%1 belongs to uid %2").arg(path).arg(info.st_uid);
    }
    if ((info.st_mode & 077) != 0) {
        return QStringLiteral("%1 has mode %2, not 0700")
            .arg(path)
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    return QString();
}

// Qt says on its own why it refuses a runtime folder, in several lines; they are kept for the
// one line that says where the lock went.
QStringList* qtWords = nullptr;
QtMessageHandler earlierHandler = nullptr;

void keepRuntimeWords(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (qtWords && message.startsWith(QLatin1String("QStandardPaths:"))) {
        qtWords->append(message.mid(int(qstrlen("QStandardPaths:"))).trimmed());
        return;
    }
    earlierHandler(type, context, message);
}

QString runtimeLocation(QStringList* words)
{
    qtWords = words;
    earlierHandler = qInstallMessageHandler(keepRuntimeWords);
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    qInstallMessageHandler(earlierHandler);
    qtWords = nullptr;
    return runtime;
}

QString displayOfThisCopy()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        QString display = qEnvironmentVariable("DISPLAY");
        // ":0" and ":0.0" are one place.
        if (display.endsWith(QLatin1String(".0"))) {
            display.chop(2);
        }
        return display;
    }
    if (platform == QLatin1String("wayland")) {
        return qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    }
    return platform;
}

} // namespace

CopyFacts thisCopy()
{
    return {QCoreApplication::applicationPid(), displayOfThisCopy(), demoScenario()};
}

bool sameKindOfStart(const CopyFacts& first, const CopyFacts& later)
{
    return first.display == later.display && first.demo == later.demo;
}

QByteArray factsLine(const QByteArray& word, const CopyFacts& facts)
{
    const auto value = [](const QString& text) {
        return text.left(valueLimit).toUtf8().toPercentEncoding();
    };
    return word + " pid=" + QByteArray::number(facts.processId) +
           " display=" + value(facts.display) + " demo=" + value(facts.demo) + '\n';
}

QByteArray readFactsLine(const QByteArray& line, CopyFacts* facts)
{
    const QList<QByteArray> parts = line.trimmed().split(' ');
    CopyFacts read;
    bool pidRead = false;
    for (int i = 1; i < parts.size(); ++i) {
        const int equals = parts[i].indexOf('=');
        if (equals <= 0) {
            return QByteArray();
        }
        const QByteArray key = parts[i].left(equals);
        const QString value =
            QString::fromUtf8(QByteArray::fromPercentEncoding(parts[i].mid(equals + 1)));
        if (key == "pid") {
            read.processId = value.toLongLong(&pidRead);
        } else if (key == "display") {
            read.display = value;
        } else if (key == "demo") {
            read.demo = value;
        }
    }
    if (parts.first().isEmpty() || !pidRead || read.processId <= 0) {
        return QByteArray();
    }
    *facts = read;
    return parts.first();
}

LockFolder chooseLockFolder()
{
    QStringList qtSaid;
    const QString runtime = runtimeLocation(&qtSaid);
    QString passedOver;
    if (runtime.isEmpty()) {
        // Qt's last word is the reason it refused the folder.
        passedOver = QStringLiteral("Qt has no runtime folder of this user's own");
        if (!qtSaid.isEmpty()) {
            passedOver += QStringLiteral(" (%1)").arg(qtSaid.last());
        }
    } else {
        passedOver = folderProblem(runtime);
        if (passedOver.isEmpty()) {
            return {runtime, QString()};
        }
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString folder = cache + QLatin1Char('/') + QLatin1String(baseName);
    // Made with its mode at once: a folder made open and narrowed later could be entered between.
    if (!cache.isEmpty() && QDir().mkpath(cache)) {
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }
    const QString cacheProblem =
        cache.isEmpty() ? QStringLiteral("no cache folder") : folderProblem(folder);
    if (cacheProblem.isEmpty()) {
        return {folder, QStringLiteral("The one-copy lock is in %1: %2.").arg(folder, passedOver)};
    }
    return {QString(), QStringLiteral("This copy runs without the one-copy rule: %1, and %2.")
                           .arg(passedOver, cacheProblem)};
}

SingleInstance::SingleInstance(QObject* parent) : SingleInstance(chooseLockFolder(), parent) {}

SingleInstance::SingleInstance(const LockFolder& folder, QObject* parent)
    : QObject(parent),
      lockPath(folder.path.isEmpty() ? QString()
                                     : folder.path + '/' + QLatin1String(baseName) + ".lock"),
      socketPath(folder.path.isEmpty() ? QString()
                                       : folder.path + '/' + QLatin1String(baseName) + ".socket"),
      lock(lockPath)
{
    // Only a dead holder makes the lock stale, however long the first copy has been open.
    lock.setStaleLockTime(0);
    if (!folder.note.isEmpty()) {
        tell(folder.note);
    }
}

SingleInstance::~SingleInstance()
{
    stopListening();
}

void SingleInstance::tell(const QString& line)
{
    qCWarning(lcInstance).noquote() << line;
    told.append(line);
}

bool SingleInstance::removeIfForeign(const QString& path, bool socket)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        tell(QStringLiteral("Cannot read %1: this copy runs without the one-copy rule.").arg(path));
        return false;
    }
    const bool rightKind = socket ? S_ISSOCK(info.st_mode) : S_ISREG(info.st_mode);
    if (rightKind && info.st_uid == ::getuid()) {
        return true;
    }
    const bool removed = ::unlink(QFile::encodeName(path).constData()) == 0;
    tell(QStringLiteral("The %1 %2 was not this user's (uid %3, mode %4) and is ignored%5.")
             .arg(socket ? QStringLiteral("socket") : QStringLiteral("lock"), path)
             .arg(info.st_uid)
             .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'))
             .arg(removed ? QString()
                          : QStringLiteral(": this copy runs without the one-copy rule")));
    return removed;
}

SingleInstance::Claim SingleInstance::claim()
{
    if (lockPath.isEmpty()) {
        return Claim::First;
    }
    const int noted = told.size();
    // Not a lock or socket of another user's: they could hold this copy back or answer for it.
    if (!removeIfForeign(lockPath, false) || !removeIfForeign(socketPath, true)) {
        return Claim::First;
    }
    const bool foreignRemoved = told.size() > noted;
    if (lock.tryLock(0)) {
        listen();
        return Claim::First;
    }
    if (lock.error() != QLockFile::LockFailedError) {
        // No folder to write to: better one window than none.
        qCWarning(lcInstance).noquote() << "cannot make the lock" << lockPath;
        return Claim::First;
    }
    if (foreignRemoved) {
        // A copy of ours holds the lock, but its socket was replaced: this one cannot reach it.
        tell(QStringLiteral("Another copy holds the lock %1 but cannot be reached: this copy runs "
                            "without the one-copy rule.")
                 .arg(lockPath));
        return Claim::First;
    }
    QString hostName;
    QString appName;
    lock.getLockInfo(&otherCopy.processId, &hostName, &appName);
    const Claim claimed = askOtherToRaise();
    if (claimed == Claim::OtherSilent) {
        qCWarning(lcInstance) << "another copy, process" << otherCopy.processId
                              << "does not answer";
    }
    return claimed;
}

SingleInstance::Claim SingleInstance::askOtherToRaise()
{
    // Before any window or event loop of this copy exists, so a bounded blocking wait is fine.
    const int fd = connectTo(socketPath);
    if (fd < 0) {
        return Claim::OtherSilent;
    }
    const auto answered = [this, fd] {
        if (!sendWithin(fd, factsLine(raiseWord, thisCopy()))) {
            return Claim::OtherSilent;
        }
        QByteArray received;
        while (firstLine(received).isEmpty()) {
            if (received.size() > lineLimit || !waitFor(fd, POLLIN, answerLimitMs)) {
                return Claim::OtherSilent;
            }
            char buffer[lineLimit + 1];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            if (got <= 0) {
                return Claim::OtherSilent;
            }
            received.append(buffer, static_cast<int>(got));
        }
        CopyFacts facts;
        const QByteArray word = readFactsLine(firstLine(received), &facts);
        if (word == raisedWord || word == elsewhereWord) {
            otherCopy = facts;
            return word == raisedWord ? Claim::OtherRaised : Claim::OtherElsewhere;
        }
        return Claim::OtherSilent;
    }();
    ::close(fd);
    return answered;
}

void SingleInstance::listen()
{
    // A socket file left by a copy that was killed would refuse the bind.
    const QByteArray path = QFile::encodeName(socketPath);
    ::unlink(path.constData());
    sockaddr_un address;
    if (!socketAddress(socketPath, &address)) {
        qCWarning(lcInstance).noquote()
            << "later starts cannot reach this copy: the path is too long for a socket:"
            << socketPath;
        return;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        qCWarning(lcInstance).noquote()
            << "later starts cannot reach this copy:" << systemError("socket", errno);
        return;
    }
    // The socket file is the user's alone from the start, as its folder is.
    const mode_t before = ::umask(0177);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int bindError = errno;
    ::umask(before);
    if (!bound || ::listen(fd, backlog) != 0) {
        qCWarning(lcInstance).noquote()
            << "later starts cannot reach this copy:"
            << systemError(bound ? "listen" : "bind", bound ? errno : bindError);
        ::close(fd);
        if (bound) {
            ::unlink(path.constData());
        }
        return;
    }
    listening = fd;
    incoming = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(incoming, &QSocketNotifier::activated, this, &SingleInstance::answerLaterStarts);
}

void SingleInstance::stopListening()
{
    if (listening < 0) {
        return;
    }
    // Possibly from the notifier's own signal, so it goes later.
    incoming->setEnabled(false);
    incoming->deleteLater();
    incoming = nullptr;
    ::close(listening);
    listening = -1;
    ::unlink(QFile::encodeName(socketPath).constData());
}

void SingleInstance::answerLaterStarts()
{
    for (;;) {
        const int connection = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection >= 0) {
            new LaterStart(
                connection, [this](const QByteArray& line) { return answerTo(line); }, this);
            continue;
        }
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED) {
            return;
        }
        // Out of descriptors, say: the socket would wake the loop again at once.
        qCWarning(lcInstance).noquote()
            << "later starts cannot reach this copy:" << systemError("accept", error);
        stopListening();
        return;
    }
}

QByteArray SingleInstance::answerTo(const QByteArray& line)
{
    CopyFacts later;
    // Anything else on the socket is ignored: it is no copy of ours.
    if (readFactsLine(line, &later) != raiseWord) {
        return QByteArray();
    }
    const CopyFacts here = thisCopy();
    if (sameKindOfStart(here, later)) {
        qCInfo(lcInstance) << "another start asked this window to come to the front";
        emit raiseRequested();
        return factsLine(raisedWord, here);
    }
    qCInfo(lcInstance).noquote() << "a start on display" << later.display
                                 << (later.demo.isEmpty()
                                         ? QStringLiteral("with a real headset")
                                         : QStringLiteral("with the demo ") + later.demo)
                                 << "was told that this copy runs here";
    return factsLine(elsewhereWord, here);
}
