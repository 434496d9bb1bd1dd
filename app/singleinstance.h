#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

// One copy of the program per user: two copies would work on one headset at once. The first
// holds a lock in the user's runtime folder and listens on a socket beside it; a later start
// asks it to come to the front instead of opening a second window.
class CSingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim
    {
        // No other copy runs (or the lock cannot be made at all): this one goes on.
        First,
        // Another copy runs and came to the front.
        OtherRaised,
        // Another copy holds the lock but did not answer in time.
        OtherSilent,
    };

    // folder: where the lock and the socket live; by default the user's runtime folder.
    explicit CSingleInstance(const QString& folder = QString(), QObject* parent = nullptr);
    ~CSingleInstance() override;

    // Takes the lock or asks its holder to come forward; waits at most about two seconds.
    Claim claim();
    // The process id that the lock names, after a claim that found another copy.
    qint64 otherProcessId() const { return otherPid; }

signals:
    // A later start asked this copy to show itself.
    void raiseRequested();

private:
    Claim askOtherToRaise();
    void answerLaterStart();

    QString lockPath;
    QString socketPath;
    QLockFile lock;
    QLocalServer* server = nullptr;
    qint64 otherPid = 0;
};
