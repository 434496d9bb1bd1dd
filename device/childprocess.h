#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

// A child process started with vfork and execve, so that starting one never copies the program's
// memory (fork's copy of a GUI's address space costs milliseconds on each adb run). It offers the
// part of QProcess that the program uses, with QProcess's names, enums and meanings: output read
// as it arrives, finished once the child has exited (not when its pipes close: an adb client
// that starts a server leaves them open in the server), errorString in QProcess's words.
// Standard input is /dev/null: nothing writes to a child.
class ChildProcess : public QObject
{
    Q_OBJECT

public:
    explicit ChildProcess(QObject* parent = nullptr);
    // A child still running is killed and reaped here, without signals.
    ~ChildProcess() override;

    // A program without a '/' is looked up on PATH; the child gets the environment as it is now.
    // Refused while a child runs. A child that cannot be started is told by errorOccurred from
    // the event loop, as QProcess does.
    void start(const QString& program, const QStringList& arguments,
               QIODevice::OpenMode mode = QIODevice::ReadWrite);

    QProcess::ProcessState state() const { return processState; }
    qint64 processId() const { return pid; }
    QProcess::ProcessError error() const { return lastError; }
    QString errorString() const { return lastErrorString; }
    int exitCode() const { return lastExitCode; }
    QProcess::ExitStatus exitStatus() const { return lastExitStatus; }

    QByteArray readAllStandardOutput();
    QByteArray readAllStandardError();

    void kill();
    void terminate();
    // Blocks, without an event loop, until the child has exited and finished is told, or msecs
    // have passed (-1: no limit). Output is read meanwhile.
    bool waitForFinished(int msecs = 30000);

    // Tests: watch the exit by polling, as on kernels without pidfd_open.
    void setExitPollingForTests(bool polling) { forcePolling = polling; }

signals:
    void finished(int exitCode, QProcess::ExitStatus exitStatus);
    void errorOccurred(QProcess::ProcessError error);
    void readyReadStandardOutput();
    void readyReadStandardError();

protected:
    // Runs in the child between vfork and execve, with every signal blocked. The child shares the
    // program's memory and the calling thread's stack: only async-signal-safe calls (prctl,
    // setpgid, getppid, _exit...), no allocation, no locks, nothing written that the program
    // reads.
    virtual void setupChildProcess() {}

private:
    struct Launch;
    static pid_t vforkAndExec(Launch& launch);
    [[noreturn]] static void execInChild(Launch& launch);

    void reportFailedStart();
    // Reads what the channel holds; closes it at its end. Whether anything came.
    bool drainChannel(int channel);
    void tellArrived(int channel);
    void readChannel(int channel);
    bool reapIfExited();
    void finish(int status);
    void closeChannels();
    void closeWatch();
    void setError(QProcess::ProcessError error, const QString& text);
    void failToStart(const QString& text);

    QProcess::ProcessState processState = QProcess::NotRunning;
    QProcess::ProcessError lastError = QProcess::UnknownError;
    QString lastErrorString;
    int lastExitCode = 0;
    QProcess::ExitStatus lastExitStatus = QProcess::NormalExit;
    qint64 pid = 0;
    bool forcePolling = false;
    // Started and not yet reaped: the only time a signal may be sent to pid.
    bool childAlive = false;
    bool failedStartPending = false;
    QString failedStartReason;

    int pipes[2] = {-1, -1};
    QSocketNotifier* pipeNotifiers[2] = {nullptr, nullptr};
    QByteArray buffers[2];
    int exitFd = -1;
    QSocketNotifier* exitNotifier = nullptr;
    QTimer* exitPoll = nullptr;
};
