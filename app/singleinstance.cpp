#include "singleinstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcInstance, "vormix.instance", QtInfoMsg)

namespace {

constexpr char baseName[] = "vormix-oculus-quest";
constexpr char raiseRequest[] = "raise\n";
constexpr char raisedAnswer[] = "raised\n";
// Long enough for a copy that is busy painting, short enough that a second start that finds a
// hung copy tells so at once.
constexpr int answerLimitMs = 2000;

QString defaultFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

} // namespace

CSingleInstance::CSingleInstance(const QString& folder, QObject* parent)
    : QObject(parent),
      lockPath((folder.isEmpty() ? defaultFolder() : folder) + '/' + baseName + ".lock"),
      socketPath((folder.isEmpty() ? defaultFolder() : folder) + '/' + baseName + ".socket"),
      lock(lockPath)
{
    // Only a dead holder makes the lock stale, however long the first copy has been open.
    lock.setStaleLockTime(0);
}

CSingleInstance::~CSingleInstance()
{
    if (server) {
        server->close();
    }
}

CSingleInstance::Claim CSingleInstance::claim()
{
    if (lock.tryLock(0)) {
        // A socket file left by a copy that was killed would refuse the listen.
        QLocalServer::removeServer(socketPath);
        server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(socketPath)) {
            qCWarning(lcInstance).noquote()
                << "later starts cannot reach this copy:" << server->errorString();
        }
        connect(server, &QLocalServer::newConnection, this, &CSingleInstance::answerLaterStart);
        return Claim::First;
    }
    if (lock.error() != QLockFile::LockFailedError) {
        // No runtime folder to write to: better one window than none.
        qCWarning(lcInstance).noquote() << "cannot make the lock" << lockPath;
        return Claim::First;
    }
    QString hostName;
    QString appName;
    lock.getLockInfo(&otherPid, &hostName, &appName);
    const Claim claimed = askOtherToRaise();
    if (claimed == Claim::OtherSilent) {
        qCWarning(lcInstance) << "another copy, process" << otherPid << "does not answer";
    }
    return claimed;
}

CSingleInstance::Claim CSingleInstance::askOtherToRaise()
{
    // Before any window or event loop of this copy exists, so a bounded blocking wait is fine.
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(answerLimitMs)) {
        return Claim::OtherSilent;
    }
    socket.write(raiseRequest);
    if (!socket.waitForBytesWritten(answerLimitMs)) {
        return Claim::OtherSilent;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(answerLimitMs)) {
            return Claim::OtherSilent;
        }
    }
    return socket.readLine() == raisedAnswer ? Claim::OtherRaised : Claim::OtherSilent;
}

void CSingleInstance::answerLaterStart()
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64) {
                    socket->disconnectFromServer();
                }
                return;
            }
            // Anything else on the socket is ignored: it is no copy of ours.
            if (socket->readLine(64) == raiseRequest) {
                qCInfo(lcInstance) << "another start asked this window to come to the front";
                emit raiseRequested();
                socket->write(raisedAnswer);
            }
            socket->disconnectFromServer();
        });
    }
}
