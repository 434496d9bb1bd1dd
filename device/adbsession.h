#pragma once

#include "adbresult.h"
#include "adbtext.h"
#include "childprocess.h"

#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

// Every adb run, with its arguments, exit, duration and error stream. Off unless switched on,
// e.g. QT_LOGGING_RULES="vormix.adb.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcAdb)

// The time limit of a short adb run in the product.
constexpr int adbRunTimeoutMs = 30000;

// One adb run at a time on the given process object: its start, an optional deadline, kill and
// reap, and the result, told by runEnded. Nothing here waits in an event loop of its own.
class AdbSession : public QObject
{
    Q_OBJECT

public:
    static constexpr int noTimeLimit = -1;

    // The process object stays the caller's; the session only drives it.
    explicit AdbSession(ChildProcess* process, QObject* parent = nullptr);
    ~AdbSession() override;

    // The limit that callers pass for short runs; tests of a hung adb shorten it.
    int timeLimit() const { return shortRunLimitMs; }
    void setTimeLimit(int ms) { shortRunLimitMs = ms; }

    // Starts one run. False when a run is already under way or the session has closed; the
    // result then tells why and the process object is left alone.
    bool start(const QString& program, const QStringList& arguments, int timeLimitMs);
    // The program is ending: the run under way is killed and reaped, and no further run starts.
    void close();

    // Kills and reaps the run under way; its result is marked aborted with this reason.
    void abort(const QString& reason);

    bool isRunning() const { return running; }
    // The child's process id while it runs, else 0.
    qint64 processId() const;
    // Once the program is ending no further run is started.
    bool isClosed() const { return closed; }
    // The result of the last run, or of the last refused start.
    const AdbRunResult& lastResult() const { return result; }

signals:
    void runStarted(qint64 processId, const QStringList& arguments, int timeLimitMs);
    void runEnded(const AdbRunResult& result);

private:
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onErrorOccurred(QProcess::ProcessError error);
    void onDeadline();
    void endRun();
    void stopAndReap(const QString& reason);

    ChildProcess* process;
    QTimer deadline;
    QElapsedTimer clock;
    // Read as they arrive, so that a flood is dropped instead of held.
    CappedStream output;
    CappedStream errors;
    AdbRunResult result;
    int shortRunLimitMs = adbRunTimeoutMs;
    bool running = false;
    bool closed = false;
};
