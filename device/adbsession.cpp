#include "adbsession.h"

#include "adbtext.h"
#include "adbwords.h"
#include "runhistory.h"
#include "tiedchildprocess.h"

Q_LOGGING_CATEGORY(lcAdb, "vormix.adb", QtInfoMsg)

namespace {

// A killed adb is normally reaped within milliseconds; this only bounds a child stuck in the
// kernel while the program is ending.
constexpr int reapLimitMs = 5000;

} // namespace

AdbSession::AdbSession(ChildProcess* adbProcess, QObject* parent)
    : QObject(parent), process(adbProcess)
{
    deadline.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the limit is a promise to adb.
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, this, &AdbSession::onDeadline);
    connect(process, &ChildProcess::finished, this, &AdbSession::onFinished);
    connect(process, &ChildProcess::errorOccurred, this, &AdbSession::onErrorOccurred);
    connect(process, &ChildProcess::readyReadStandardOutput, this,
            [this] { output.append(process->readAllStandardOutput()); });
    connect(process, &ChildProcess::readyReadStandardError, this,
            [this] { errors.append(process->readAllStandardError()); });
}

AdbSession::~AdbSession()
{
    // The process object outlives the session; a run left behind would report to nobody.
    disconnect(process, nullptr, this, nullptr);
}

bool AdbSession::start(const QString& program, const QStringList& arguments, int timeLimitMs)
{
    if (running || closed) {
        // The running run's result stays as it is; the refusal is told through the return.
        if (!running) {
            result = AdbRunResult();
            result.arguments = arguments;
            result.aborted = true;
            result.abortReason = programClosingReason();
        }
        return false;
    }
    result = AdbRunResult();
    result.arguments = arguments;
    result.timeLimitMs = timeLimitMs;
    output.clear();
    errors.clear();
    running = true;
    clock.start();
    if (timeLimitMs >= 0) {
        deadline.start(timeLimitMs);
    }
    // A run without a limit is an install's or a removal's own, which finishes after Close; every
    // other run ends with the program, however it ends.
    if (auto* adbProcess = dynamic_cast<AdbProcess*>(process)) {
        adbProcess->setEndsWithProgram(timeLimitMs != noTimeLimit);
    }
    // A start that fails at once reports through errorOccurred before start() returns.
    process->start(program, arguments, QIODevice::ReadWrite);
    if (running) {
        emit runStarted(process->processId(), arguments, timeLimitMs);
    }
    return running;
}

void AdbSession::close()
{
    closed = true;
    if (running) {
        stopAndReap(programClosingReason());
    }
}

void AdbSession::abort(const QString& reason)
{
    if (!running) {
        return;
    }
    result.aborted = true;
    result.abortReason = reason;
    process->kill();
}

qint64 AdbSession::processId() const
{
    return running ? process->processId() : 0;
}

void AdbSession::onFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!running) {
        return;
    }
    result.started = true;
    result.crashed = status == QProcess::CrashExit;
    result.exitCode = exitCode;
    endRun();
}

void AdbSession::onErrorOccurred(QProcess::ProcessError error)
{
    // Crashes are told by finished() as well; only a failed start ends a run here.
    if (!running || error != QProcess::FailedToStart) {
        return;
    }
    result.started = false;
    result.errorString = process->errorString();
    endRun();
}

void AdbSession::onDeadline()
{
    if (!running) {
        return;
    }
    result.timedOut = true;
    // Reaped through finished(); the wait goes on until then.
    process->kill();
}

void AdbSession::endRun()
{
    deadline.stop();
    result.elapsedMs = clock.elapsed();
    output.append(process->readAllStandardOutput());
    errors.append(process->readAllStandardError());
    result.standardOutput = output.bytes();
    result.standardError = errors.bytes();
    result.answerCut = output.isCut() || errors.isCut();
    running = false;

    QString summary;
    QDebug(&summary).noquote() << "adb" << result.arguments << "started:" << result.started
                               << "exit:" << result.exitCode << "crashed:" << result.crashed
                               << "timed out:" << result.timedOut << "aborted:" << result.aborted
                               << result.abortReason << "cut:" << result.answerCut << "after"
                               << result.elapsedMs << "ms" << result.errorString;
    // Whole, unlike the log line, which cuts a long text.
    const QStringList lines{summary.trimmed(),
                            QStringLiteral("adb stderr: ") + adbBytesToText(result.standardError),
                            QStringLiteral("adb stdout: ") + adbBytesToText(result.standardOutput)};
    for (const QString& line : lines) {
        qCDebug(lcAdb).noquote() << line;
    }
    // Kept for a support report, whether or not the debug log is on.
    recordAdbRun(result.arguments, lines);

    emit runEnded(result);
}

void AdbSession::stopAndReap(const QString& reason)
{
    abort(reason);
    // The program is ending: the reaping is waited for here, which tells runEnded on the spot.
    process->waitForFinished(reapLimitMs);
}
