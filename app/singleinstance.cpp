#include "singleinstance.h"

#include "simulatedheadset.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>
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
    if (server) {
        server->close();
    }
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
        // A socket file left by a copy that was killed would refuse the listen.
        QLocalServer::removeServer(socketPath);
        server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(socketPath)) {
            qCWarning(lcInstance).noquote()
                << "later starts cannot reach this copy:" << server->errorString();
        }
        connect(server, &QLocalServer::newConnection, this, &SingleInstance::answerLaterStart);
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
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(answerLimitMs)) {
        return Claim::OtherSilent;
    }
    socket.write(factsLine(raiseWord, thisCopy()));
    if (!socket.waitForBytesWritten(answerLimitMs)) {
        return Claim::OtherSilent;
    }
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > lineLimit || !socket.waitForReadyRead(answerLimitMs)) {
            return Claim::OtherSilent;
        }
    }
    CopyFacts answered;
    const QByteArray word = readFactsLine(socket.readLine(lineLimit + 1), &answered);
    if (word == raisedWord || word == elsewhereWord) {
        otherCopy = answered;
        return word == raisedWord ? Claim::OtherRaised : Claim::OtherElsewhere;
    }
    return Claim::OtherSilent;
}

void SingleInstance::answerLaterStart()
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > lineLimit) {
                    socket->disconnectFromServer();
                }
                return;
            }
            CopyFacts later;
            // Anything else on the socket is ignored: it is no copy of ours.
            if (readFactsLine(socket->readLine(lineLimit + 1), &later) == raiseWord) {
                const CopyFacts here = thisCopy();
                if (sameKindOfStart(here, later)) {
                    qCInfo(lcInstance) << "another start asked this window to come to the front";
                    emit raiseRequested();
                    socket->write(factsLine(raisedWord, here));
                } else {
                    qCInfo(lcInstance).noquote()
                        << "a start on display" << later.display
                        << (later.demo.isEmpty() ? QStringLiteral("with a real headset")
                                                 : QStringLiteral("with the demo ") + later.demo)
                        << "was told that this copy runs here";
                    socket->write(factsLine(elsewhereWord, here));
                }
            }
            socket->disconnectFromServer();
        });
    }
}
