#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

// What a copy and a later start tell each other over the socket: who runs, on which display,
// against which headset.
struct CopyFacts
{
    qint64 processId = 0;
    // The X display (":0"), or the platform's name when the window is not on X.
    QString display;
    // The demo's scenario when the headset is simulated; empty for a real headset.
    QString demo;
};

// This process, as it would tell another copy about itself.
CopyFacts thisCopy();
// The first copy stands for a later start only on the same display and with the same headset:
// a real one in both, or the same demo scenario.
bool sameKindOfStart(const CopyFacts& first, const CopyFacts& later);
// One line on the socket: a word, then the facts, each value percent-encoded.
QByteArray factsLine(const QByteArray& word, const CopyFacts& facts);
// The word of such a line, and its facts; an empty word when the line is not one.
QByteArray readFactsLine(const QByteArray& line, CopyFacts* facts);

// Where the lock and the socket may live: the runtime folder when it is the user's own, else a
// folder of the user's own under their cache folder; empty when neither is, and then the program
// runs without the one-copy rule. The note says why the runtime folder was passed over, in one
// line; empty when it was taken.
struct LockFolder
{
    QString path;
    QString note;
};
LockFolder chooseLockFolder();

// One copy of the program per user: two copies would work on one headset at once. The first
// holds a lock in a folder of the user's own and listens on a socket beside it; a later start
// asks it to come to the front instead of opening a second window.
class SingleInstance : public QObject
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
        // Another copy runs on another display, or against another headset: it stays as it is.
        OtherElsewhere,
    };

    // By default the folder of chooseLockFolder(); an empty folder means no one-copy rule.
    explicit SingleInstance(QObject* parent = nullptr);
    explicit SingleInstance(const LockFolder& folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock or asks its holder to come forward; waits at most about two seconds.
    Claim claim();
    // The other copy, after a claim that found one; for a silent one only its process id.
    const CopyFacts& other() const { return otherCopy; }
    qint64 otherProcessId() const { return otherCopy.processId; }
    // Lines for the log: a folder passed over, a lock or socket that was not the user's.
    QStringList notes() const { return told; }

signals:
    // A later start asked this copy to show itself.
    void raiseRequested();

private:
    // A file in the lock's folder that is not this user's is removed, and told.
    bool removeIfForeign(const QString& path, bool socket);
    Claim askOtherToRaise();
    void listen();
    void answerLaterStarts();
    // The answer to a later start's line; empty for a line that is no copy's of ours.
    QByteArray answerTo(const QByteArray& line);
    void stopListening();
    void tell(const QString& line);

    QString lockPath;
    QString socketPath;
    QLockFile lock;
    // The socket later starts reach this copy on, and its notifier; -1 and null when none.
    int listening = -1;
    QSocketNotifier* incoming = nullptr;
    CopyFacts otherCopy;
    QStringList told;
};
