/*
 * Runs one child process at a time with QProcess's states, errors and signals, but starts it
 * through vfork and execve. start() prepares all that the child needs, launches it and watches two
 * output pipes and the child's exit. Output collects in two buffers until it is read. The event
 * loop and waitForFinished() share the same path: readChannel() empties a pipe, reapIfExited()
 * collects the exit status, and finish() closes everything and tells the result. childAlive is
 * true from a successful exec until the child is reaped, and guards each use of the pid.
 */
#include "childprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef SYS_pidfd_open
// For system headers that lack the name. Whether the kernel knows the call shows at run time, and
// a failure there leads to the timer instead.
#define SYS_pidfd_open 434
#endif

namespace {

// Indexes into buffers, pipes and pipeNotifiers, and into the first two places of the array that
// waitForFinished() polls.
constexpr int outputChannel = 0;
constexpr int errorChannel = 1;
// Kernels before 5.3 have no pidfd; the exit is then looked for this often.
constexpr int exitPollMs = 10;

// The child's 0, 1 and 2 are dup2'ed from these; one of them being 0-2 already (a program started
// with a standard stream closed) would be overwritten by another's dup2.
int aboveStandardStreams(int fd)
{
    if (fd < 0 || fd > 2) {
        return fd;
    }
    // The lowest free number from 3 up is taken. A descriptor left at its own target would be lost
    // too: dup2 onto itself changes nothing, so close-on-exec would stay set and exec would close
    // it.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// Setting -1 makes a second call harmless, which the repeated clean-ups in start(), finish() and
// the destructor rely on.
void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Call it before closing the descriptor: a notifier still enabled would go on watching a number
// that the system may already have given to another file.
void retire(QSocketNotifier*& notifier)
{
    if (notifier) {
        // It may be the one whose activated() is being handled.
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    }
}

// waitpid, again after a signal.
pid_t reap(qint64 pid, int* status, int flags)
{
    // With WNOHANG, 0 means that the child still runs; a negative value means that there is no
    // such child to wait for.
    pid_t reaped;
    do {
        reaped = ::waitpid(static_cast<pid_t>(pid), status, flags);
    } while (reaped < 0 && errno == EINTR);
    return reaped;
}

QString execFailure(int code)
{
    // QProcess's words for the same case.
    return QStringLiteral("execvp: ") + qt_error_string(code);
}

} // namespace

// Everything the child needs, made before vfork: the child must not allocate.
struct ChildProcess::Launch
{
    ChildProcess* process = nullptr;
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int input = -1;
    int output = -1;
    int errors = -1;
    // Filled by vforkAndExec() and put back by both sides: by the parent after vfork, by the child
    // just before exec, which would otherwise hand a fully blocked mask to the new program.
    sigset_t callerMask;
    // Signals the program catches; a handler's address means nothing after exec.
    sigset_t caught;
    // Written by the child before _exit; the parent reads it once vfork has returned.
    volatile int execErrno = 0;
};

ChildProcess::ChildProcess(QObject* parent) : QObject(parent), lastErrorString("Unknown error") {}

// Kills a running child and waits for it, so that no zombie is left. Neither finished() nor
// errorOccurred() is emitted from here.
ChildProcess::~ChildProcess()
{
    if (childAlive) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        int status = 0;
        reap(pid, &status, 0);
        childAlive = false;
    }
    closeWatch();
    closeChannels();
}

// Runs in the child on the parent's memory while the calling thread is suspended. It must not
// return, since that would wreck the stack frame the parent goes on with; each path ends in exec
// or _exit. The copies made by dup2 lack close-on-exec, so 0, 1 and 2 survive exec while the
// originals are closed.
void ChildProcess::execInChild(Launch& launch)
{
    if (::dup2(launch.input, 0) < 0 || ::dup2(launch.output, 1) < 0 ||
        ::dup2(launch.errors, 2) < 0) {
        launch.execErrno = errno;
        ::_exit(127);
    }
    // Caught signals go back to their default before the mask is lifted; otherwise a signal
    // arriving between the two would run a handler of the program in the shared memory. The child
    // has its own table of handlers, so the parent's stays as it was.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&launch.caught, sig) == 1) {
            ::sigaction(sig, &byDefault, nullptr);
        }
    }
    // Runs with all signals blocked that can be, before exec and in shared memory, so it must not
    // allocate or take locks.
    launch.process->setupChildProcess();
    ::sigprocmask(SIG_SETMASK, &launch.callerMask, nullptr);
    ::execve(launch.path, launch.argv, launch.envp);
    // Must not be 0, because start() reads 0 as a successful exec.
    launch.execErrno = errno != 0 ? errno : ENOEXEC;
    ::_exit(127);
}

pid_t ChildProcess::vforkAndExec(Launch& launch)
{
    // No handler of the program may run in the child, which shares its memory.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &launch.callerMask);
    // The parent goes on once the child has called exec or _exit, so execErrno is settled when
    // this returns.
    const pid_t child = ::vfork();
    if (child == 0) {
        execInChild(launch);
    }
    // Kept across the restored mask, so that start() sees vfork's own error.
    const int forkErrno = errno;
    pthread_sigmask(SIG_SETMASK, &launch.callerMask, nullptr);
    errno = forkErrno;
    return child;
}

// A second call is turned down until the first run is over, and that includes a failed start not
// yet reported. Otherwise unread output and the results of the last run are dropped first.
void ChildProcess::start(const QString& program, const QStringList& arguments,
                         QIODevice::OpenMode mode)
{
    // Nothing writes to a child: its input is /dev/null whatever the mode.
    Q_UNUSED(mode)
    if (processState != QProcess::NotRunning) {
        qWarning("ChildProcess::start: Process is already running");
        return;
    }
    closeWatch();
    closeChannels();
    buffers[outputChannel].clear();
    buffers[errorChannel].clear();
    lastError = QProcess::UnknownError;
    lastErrorString = QStringLiteral("Unknown error");
    lastExitCode = 0;
    lastExitStatus = QProcess::NormalExit;
    pid = 0;
    if (program.isEmpty()) {
        failToStart(QStringLiteral("No program defined"));
        return;
    }

    QByteArray path = QFile::encodeName(program);
    if (!program.contains(QLatin1Char('/'))) {
        const QString found = QStandardPaths::findExecutable(program);
        if (!found.isEmpty()) {
            path = QFile::encodeName(found);
        }
    }
    // Owns the bytes that argv points into. It is filled completely before the pointers are taken,
    // and both must outlive the launch.
    std::vector<QByteArray> words;
    words.reserve(static_cast<size_t>(arguments.size()) + 1);
    words.push_back(path);
    for (const QString& argument : arguments) {
        words.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (QByteArray& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    int outputPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    int input = -1;
    // Works after a failure at any step, since descriptors not yet opened are -1 and are skipped.
    const auto closeAll = [&] {
        for (int* fd : {&outputPipe[0], &outputPipe[1], &errorPipe[0], &errorPipe[1], &input}) {
            closeFd(*fd);
        }
    };
    // Close-on-exec keeps the pipe ends out of other programs started meanwhile; one holding a
    // write end would keep the pipe from ending.
    if (::pipe2(outputPipe, O_CLOEXEC) < 0 || ::pipe2(errorPipe, O_CLOEXEC) < 0 ||
        (input = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) {
        const int code = errno;
        closeAll();
        failToStart(QStringLiteral("Resource error (fork failure): ") + qt_error_string(code));
        return;
    }
    // Done before Launch copies the numbers, since a moved descriptor has a new one.
    for (int* fd : {&outputPipe[0], &outputPipe[1], &errorPipe[0], &errorPipe[1], &input}) {
        *fd = aboveStandardStreams(*fd);
    }

    Launch launch;
    launch.process = this;
    launch.path = path.constData();
    launch.argv = argv.data();
    // As it is now: tests and callers change variables between runs.
    launch.envp = environ;
    launch.input = input;
    launch.output = outputPipe[1];
    launch.errors = errorPipe[1];
    sigemptyset(&launch.caught);
    // Ignored signals are left out, as exec passes them on as ignored; numbers that sigaction
    // refuses are skipped.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action = {};
        if (::sigaction(sig, nullptr, &action) == 0 && action.sa_handler != SIG_DFL &&
            action.sa_handler != SIG_IGN) {
            sigaddset(&launch.caught, sig);
        }
    }

    const pid_t child = vforkAndExec(launch);
    const int forkErrno = errno;
    // With the parent's copies of the write ends still open, reading would not reach the end of
    // the pipes after the child is gone.
    closeFd(outputPipe[1]);
    closeFd(errorPipe[1]);
    closeFd(input);
    if (child < 0) {
        closeAll();
        failToStart(QStringLiteral("Resource error (fork failure): ") + qt_error_string(forkErrno));
        return;
    }
    pid = child;
    if (launch.execErrno != 0) {
        // The child has already exited; QProcess tells this from the event loop.
        int status = 0;
        reap(child, &status, 0);
        closeAll();
        // The failure is reported later, from the event loop or by waitForFinished(), whichever
        // comes first. Until then the state is Starting, which keeps start() from being entered
        // again.
        processState = QProcess::Starting;
        failedStartPending = true;
        failedStartReason = execFailure(launch.execErrno);
        QMetaObject::invokeMethod(
            this, [this] { reportFailedStart(); }, Qt::QueuedConnection);
        return;
    }
    childAlive = true;
    processState = QProcess::Running;

    pipes[outputChannel] = outputPipe[0];
    pipes[errorChannel] = errorPipe[0];
    // drainChannel() reads until nothing is left, and on a blocking pipe its last read would hang
    // the program.
    for (int channel : {outputChannel, errorChannel}) {
        ::fcntl(pipes[channel], F_SETFL, ::fcntl(pipes[channel], F_GETFL) | O_NONBLOCK);
        pipeNotifiers[channel] = new QSocketNotifier(pipes[channel], QSocketNotifier::Read, this);
        connect(pipeNotifiers[channel], &QSocketNotifier::activated, this,
                [this, channel] { readChannel(channel); });
    }

    if (!forcePolling) {
        // The descriptor becomes readable when the child exits. The pid cannot have been reused by
        // now, since an exited child keeps it until it is reaped.
        exitFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    }
    if (exitFd >= 0) {
        exitNotifier = new QSocketNotifier(exitFd, QSocketNotifier::Read, this);
        connect(exitNotifier, &QSocketNotifier::activated, this, [this] { reapIfExited(); });
    } else {
        // Made once and kept for later runs; closeWatch() merely stops it.
        if (!exitPoll) {
            exitPoll = new QTimer(this);
            exitPoll->setInterval(exitPollMs);
            connect(exitPoll, &QTimer::timeout, this, [this] { reapIfExited(); });
        }
        exitPoll->start();
    }
}

// Both the queued call and waitForFinished() come here; the flag lets the first one report and the
// second do nothing. The state is back to NotRunning before the signal goes out.
void ChildProcess::reportFailedStart()
{
    if (!failedStartPending) {
        return;
    }
    failedStartPending = false;
    processState = QProcess::NotRunning;
    pid = 0;
    // The exit code QProcess reports after a failed exec.
    lastExitCode = 255;
    failToStart(failedStartReason);
}

// The swap hands the bytes over without copying and empties the buffer, so a second call gives
// nothing until more arrives.
QByteArray ChildProcess::readAllStandardOutput()
{
    QByteArray bytes;
    bytes.swap(buffers[outputChannel]);
    return bytes;
}

QByteArray ChildProcess::readAllStandardError()
{
    QByteArray bytes;
    bytes.swap(buffers[errorChannel]);
    return bytes;
}

// Just sends the signal; the exit is noticed later, by the watch or by waitForFinished(). After
// the child is reaped nothing is sent, as its pid may belong to another process by then.
void ChildProcess::kill()
{
    if (childAlive) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

void ChildProcess::terminate()
{
    if (childAlive) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
}

// True when the child ended during this call. False when none was running, when the start had
// failed, when polling failed or when the time ran out; in the last two cases the child runs on.
bool ChildProcess::waitForFinished(int msecs)
{
    if (failedStartPending) {
        reportFailedStart();
        return false;
    }
    if (!childAlive) {
        return false;
    }
    // -1: no limit.
    const QDeadlineTimer deadline(msecs);
    for (;;) {
        // Absent descriptors as -1, which poll skips: a constant count needs no checked poll.
        pollfd watched[3] = {{pipes[outputChannel], POLLIN, 0},
                             {pipes[errorChannel], POLLIN, 0},
                             {exitFd, POLLIN, 0}};
        // Without a limit the remaining time is -1, which min() keeps and poll takes as endless.
        int timeout = static_cast<int>(std::min<qint64>(deadline.remainingTime(), INT_MAX));
        // With no descriptor for the exit, poll would not wake for it, so the wait is cut into
        // slices of 10 ms.
        if (exitFd < 0 && (timeout < 0 || timeout > exitPollMs)) {
            timeout = exitPollMs;
        }
        if (::poll(watched, 3, timeout) < 0 && errno != EINTR) {
            return false;
        }
        for (int channel : {outputChannel, errorChannel}) {
            // Any event counts, not just POLLIN: a closed pipe reports a hang-up, and reading is
            // what finds its end and closes it.
            if (watched[channel].fd >= 0 && watched[channel].revents != 0) {
                readChannel(channel);
            }
        }
        if (reapIfExited()) {
            return true;
        }
        if (!childAlive) {
            // Reaped meanwhile, by a slot of readyRead.
            return true;
        }
        // Looked at after the exit, so a limit of 0 still checks the child once.
        if (deadline.hasExpired()) {
            setError(QProcess::Timedout, QStringLiteral("Process operation timed out"));
            return false;
        }
    }
}

// Reads all there is and tells whether anything came, but emits nothing, so that finish() can
// empty both pipes before a slot runs.
bool ChildProcess::drainChannel(int channel)
{
    bool arrived = false;
    char chunk[65536];
    while (pipes[channel] >= 0) {
        const ssize_t got = ::read(pipes[channel], chunk, sizeof chunk);
        if (got > 0) {
            buffers[channel].append(chunk, static_cast<int>(got));
            arrived = true;
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The end of the pipe or a real error closes it; EAGAIN means that it is empty for now and
        // stays open.
        if (got == 0 || errno != EAGAIN) {
            retire(pipeNotifiers[channel]);
            closeFd(pipes[channel]);
        }
        break;
    }
    return arrived;
}

void ChildProcess::tellArrived(int channel)
{
    if (channel == outputChannel) {
        emit readyReadStandardOutput();
    } else {
        emit readyReadStandardError();
    }
}

void ChildProcess::readChannel(int channel)
{
    if (drainChannel(channel)) {
        tellArrived(channel);
    }
}

// Shared by the exit notifier, the timer and waitForFinished(). True means that this very call
// reaped the child and told its end.
bool ChildProcess::reapIfExited()
{
    if (!childAlive) {
        return false;
    }
    int status = 0;
    const pid_t reaped = reap(pid, &status, WNOHANG);
    if (reaped == 0) {
        return false;
    }
    if (reaped < 0) {
        // Reaped by nobody we know of (SIGCHLD ignored): the exit status is lost.
        status = SIGKILL;
    }
    // A lost status was set to SIGKILL above; read as a raw wait status, that means ended by
    // signal 9, so finish() reports a crash.
    finish(status);
    return true;
}

// The order counts: mark the child as gone, empty the pipes, close them, set the results, and only
// then emit. Output is told before finished(), so a slot of finished() can read all of it.
void ChildProcess::finish(int status)
{
    childAlive = false;
    closeWatch();
    // What the child wrote before it exited is in the pipes now; do not wait for their end, which
    // a grandchild may hold open.
    const bool arrived[2] = {drainChannel(outputChannel), drainChannel(errorChannel)};
    closeChannels();
    processState = QProcess::NotRunning;
    pid = 0;
    const bool crashed = !WIFEXITED(status);
    // A raw status of 0x0100 is a normal exit with code 1; a raw 9 is a crash, and the signal
    // number 9 serves as the exit code.
    lastExitCode = crashed ? (WIFSIGNALED(status) ? WTERMSIG(status) : 0) : WEXITSTATUS(status);
    lastExitStatus = crashed ? QProcess::CrashExit : QProcess::NormalExit;
    // Told once the state is NotRunning, so that a slot that kills or waits finds nothing to do.
    for (int channel : {outputChannel, errorChannel}) {
        if (arrived[channel]) {
            tellArrived(channel);
        }
    }
    if (crashed) {
        setError(QProcess::Crashed, QStringLiteral("Process crashed"));
        emit errorOccurred(QProcess::Crashed);
    }
    emit finished(lastExitCode, lastExitStatus);
}

void ChildProcess::closeChannels()
{
    for (int channel : {outputChannel, errorChannel}) {
        retire(pipeNotifiers[channel]);
        closeFd(pipes[channel]);
    }
}

// Frees the exit descriptor and stops the timer; harmless when neither is in use.
void ChildProcess::closeWatch()
{
    retire(exitNotifier);
    closeFd(exitFd);
    if (exitPoll) {
        exitPoll->stop();
    }
}

void ChildProcess::setError(QProcess::ProcessError error, const QString& text)
{
    lastError = error;
    lastErrorString = text;
}

// The error is stored before the signal, so a slot can already read it. finished() is not emitted
// for a child that did not start.
void ChildProcess::failToStart(const QString& text)
{
    setError(QProcess::FailedToStart, text);
    emit errorOccurred(QProcess::FailedToStart);
}
