/*
 * Gives the benchmarks their common ground: a monotonic clock, child processes started and timed
 * with little overhead, and CPU and memory figures read from /proc. Failures travel as exceptions
 * from fail() to runBench(), which turns them into a message and an exit code. A timed run
 * converts its arguments and environment first, takes the clock around the spawn and the wait
 * alone, and reads the child's output afterwards. The CPU counters are running totals, so a caller
 * reads them twice and works with the difference.
 */
#include "benchutil.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Throws rather than exits, so the destructors of the objects in use run on the way up to
// runBench().
void fail(const QString& what)
{
    throw std::runtime_error(what.toStdString());
}

// Unset gives 5. A value that is no number reads as 0, and max() lifts it, like 0 or a negative
// one, to 1, so a bench runs at least once.
int benchRepetitions()
{
    return qEnvironmentVariableIsSet("BENCH_REPS")
               ? std::max(1, qEnvironmentVariableIntValue("BENCH_REPS"))
               : 5;
}

int runBench(const char* name, const std::function<void(int repetitions)>& body)
{
    try {
        body(benchRepetitions());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
    return 0;
}

// The monotonic clock does not jump when the system's time is set, so differences hold; a single
// value says nothing about the time of day.
int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

double nsToMs(int64_t ns)
{
    return static_cast<double>(ns) / 1e6;
}

void sleepMs(int ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    // nanosleep() writes the time still left into ts when a signal interrupts it, so the loop
    // sleeps on for the rest and not from the start. 2500 ms is split into 2 s and 500000000 ns.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

namespace {

std::vector<std::string> environmentFor(const SpawnOptions& options)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removals come before the additions, so a name given in both lists ends up set. Entries are
    // split at their first '=': "A=b=c" sets A to "b=c".
    for (const QString& name : options.unset) {
        env.remove(name);
    }
    for (const QString& entry : options.environment) {
        const int eq = entry.indexOf('=');
        env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    std::vector<std::string> result;
    for (const QString& entry : env.toStringList()) {
        result.push_back(entry.toStdString());
    }
    return result;
}

} // namespace

PreparedSpawn::PreparedSpawn(const QStringList& argv, const SpawnOptions& options)
    : env(environmentFor(options)),
      out(options.stdoutFile.isEmpty() ? "/dev/null" : options.stdoutFile.toStdString()),
      err(options.stderrFile.isEmpty() ? "/dev/null" : options.stderrFile.toStdString())
{
    // All strings are stored before a pointer into them is taken: a push_back() that grows the
    // vector moves the strings and would leave earlier pointers dangling. Both pointer lists end
    // in nullptr, as posix_spawn() expects.
    for (const QString& a : argv) {
        args.push_back(a.toStdString());
    }
    for (std::string& a : args) {
        argp.push_back(a.data());
    }
    argp.push_back(nullptr);
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
}

// Holds only what must happen at the start itself, so that runTimed() can keep the preparation out
// of the time. argp[0] has to be a path, since posix_spawn() does not search PATH. A failed spawn
// gives -1, which waitProcess() and stopProcess() accept.
pid_t PreparedSpawn::start()
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

pid_t spawnProcess(const QStringList& argv, const SpawnOptions& options)
{
    // The temporary may go right after start(): the child has its own copy of the strings once
    // posix_spawn() has returned.
    return PreparedSpawn(argv, options).start();
}

int waitProcess(pid_t pid)
{
    // A failed spawn's -1 must not reach waitpid(), which would take it as "any child" and reap
    // another one. The result is -1 as well when a signal ended the process, so only a normal exit
    // gives a code of 0 or more.
    if (pid <= 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stopProcess(pid_t pid)
{
    // Vital for kill(): -1 would signal every process this user may signal, and 0 the whole
    // process group.
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    int status = 0;
    // Up to 300 checks 10 ms apart give the child about 3 s to end by itself. After that SIGKILL,
    // which cannot be ignored, makes the blocking wait below come to an end.
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return;
        }
        sleepMs(10);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

TimedRun runTimed(const QStringList& argv, const SpawnOptions& options)
{
    static int serial = 0;
    const QString base =
        QDir::tempPath() + QStringLiteral("/bench-run-%1-%2").arg(getpid()).arg(++serial);
    SpawnOptions withFiles = options;
    // Output goes to files, not pipes, so the child cannot stall on a full pipe and nothing has to
    // be read while the time runs. They replace any output files the caller's options name; pid
    // and counter keep the names apart between runs.
    withFiles.stdoutFile = base + ".out";
    withFiles.stderrFile = base + ".err";
    PreparedSpawn spawn(argv, withFiles);
    TimedRun run;
    run.startNs = nowNs();
    const pid_t pid = spawn.start();
    run.exitCode = waitProcess(pid);
    run.endNs = nowNs();
    run.out = readFile(withFiles.stdoutFile);
    run.err = readFile(withFiles.stderrFile);
    QFile::remove(withFiles.stdoutFile);
    QFile::remove(withFiles.stderrFile);
    return run;
}

qint64 fileSize(const QString& file)
{
    return QFile(file).size();
}

// Reads the lines written after fromOffset, so a caller can note fileSize() before an action and
// get that action's runs alone. A file that cannot be opened gives an empty list.
std::vector<ShimRun> readShimRuns(const QString& file, qint64 fromOffset)
{
    std::vector<ShimRun> runs;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(fromOffset)) {
        return runs;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // Start, end and exit are required, arguments are not. The empty piece after the last
        // newline has one field and is dropped here.
        if (fields.size() < 3) {
            continue;
        }
        ShimRun run;
        run.startNs = fields[0].toLongLong();
        run.endNs = fields[1].toLongLong();
        run.exit = QString::fromUtf8(fields[2]);
        for (int i = 3; i < fields.size(); ++i) {
            QByteArray word = fields[i];
            word.replace("\\t", "\t").replace("\\n", "\n").replace("\\\\", "\\");
            run.arguments << QString::fromUtf8(word);
        }
        runs.push_back(run);
    }
    return runs;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // An unreadable file and an empty one look the same to the caller. For /proc this means that a
    // process which has ended reads as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The condition is tested before the clock, so it gets one test even with a timeout of 0. It
// sleeps between tests and processes no Qt events; a condition that depends on signals would not
// come true here.
bool waitFor(int timeoutMs, const std::function<bool()>& condition, int stepMs)
{
    const int64_t deadline = nowNs() + int64_t{timeoutMs} * 1000000;
    while (!condition()) {
        if (nowNs() > deadline) {
            return false;
        }
        sleepMs(stepMs);
    }
    return true;
}

ProcMemory readProcMemory(pid_t pid)
{
    ProcMemory memory;
    const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray& line : status.split('\n')) {
        // "VmRSS:   1234 kB" becomes "1234 kB" and then 1234. Lines of another form give 0, which
        // is used only if the name matches below.
        const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed();
        const qint64 kib = value.left(value.indexOf(' ')).toLongLong();
        if (line.startsWith("VmHWM:")) {
            memory.hwmKiB = kib;
        } else if (line.startsWith("VmRSS:")) {
            memory.rssKiB = kib;
        } else if (line.startsWith("RssAnon:")) {
            memory.anonKiB = kib;
        } else if (line.startsWith("RssFile:")) {
            memory.fileKiB = kib;
        }
    }
    return memory;
}

long clockTicksPerSecond()
{
    return sysconf(_SC_CLK_TCK);
}

ProcCpu readProcCpu(pid_t pid)
{
    ProcCpu cpu;
    // The command name may hold spaces; the fields after it are plain numbers.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty()) {
        return cpu;
    }
    cpu.name = QString::fromUtf8(
        stat.mid(stat.indexOf('(') + 1, stat.lastIndexOf(')') - stat.indexOf('(') - 1));
    // The list starts at the state, field 3 of the line, so field n is at index n - 3: utime,
    // field 14, is at 11 and stime at 12.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 12) {
        // After the name: state is field 3, utime 14 and stime 15 of the whole line.
        cpu.ticks = fields[11].toLongLong() + fields[12].toLongLong();
    }
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    qint64 runNs = 0;
    qint64 switches = 0;
    // CPU time, switches and children are kept per thread, so they are summed over the threads
    // that exist at this moment. The first number in schedstat is the time spent on the CPU, in
    // ns.
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray sched = readFile(tasks.filePath(task + "/schedstat"));
        runNs += sched.left(sched.indexOf(' ')).toLongLong();
        for (const QByteArray& line : readFile(tasks.filePath(task + "/status")).split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") ||
                line.startsWith("nonvoluntary_ctxt_switches:")) {
                switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
        for (const QByteArray& child : readFile(tasks.filePath(task + "/children")).split(' ')) {
            if (!child.trimmed().isEmpty()) {
                cpu.children << static_cast<pid_t>(child.trimmed().toInt());
            }
        }
    }
    cpu.runNs = runNs;
    cpu.switches = switches;
    return cpu;
}

// Takes the values by copy because it sorts them. An even count averages the middle two: 4, 1, 3,
// 2 gives a median of 2.5. No values give NaN, which cannot be mistaken for a measured 0.
Summary summarize(std::vector<double> values)
{
    Summary s;
    if (values.empty()) {
        s.median = s.min = s.max = std::nan("");
        return s;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

void pressInstall(uint32_t window)
{
    // The key goes to whatever holds the keyboard focus in that window, so the button must have it
    // already. --sync waits until the window has the focus before the key is sent.
    const TimedRun run = runTimed(
        {"/usr/bin/xdotool", "windowfocus", "--sync", QString::number(window), "key", "space"});
    if (run.exitCode != 0) {
        fail("xdotool failed: " + QString::fromUtf8(run.err));
    }
}

pid_t serverProcess(quint16 port)
{
    const QByteArray listen = "tcp:" + QByteArray::number(port);
    for (const QString& name : QDir("/proc").entryList(QDir::Dirs)) {
        // The arguments in cmdline are separated by NUL bytes and compared whole, so port 5037
        // does not match a server on 50371. The first process with both words is taken.
        const QList<QByteArray> arguments = readFile("/proc/" + name + "/cmdline").split('\0');
        if (arguments.contains(listen) && arguments.contains("server")) {
            return static_cast<pid_t>(name.toInt());
        }
    }
    return -1;
}

MachineShare machineShareSince(const std::vector<double>& counters)
{
    // user nice system idle iowait irq softirq steal: busy is all but idle, iowait and steal.
    const std::vector<double> now = cpuCounters();
    double total = 0;
    std::vector<double> d(8);
    for (size_t i = 0; i < 8 && i < counters.size(); ++i) {
        d[i] = now[i] - counters[i];
        total += d[i];
    }
    MachineShare share;
    // Deltas of 30 user, 60 idle and 10 steal give 30 % busy and 10 % steal. Two readings within
    // the same tick give a total of 0, and the division is skipped.
    if (total > 0) {
        share.busyPercent = 100 * (d[0] + d[1] + d[2] + d[5] + d[6]) / total;
        share.stealPercent = 100 * d[7] / total;
    }
    return share;
}

std::vector<double> cpuCounters()
{
    std::vector<double> counters;
    const QList<QByteArray> fields =
        readFile("/proc/stat").split('\n').value(0).simplified().split(' ');
    // Stops after steal: the guest times that follow are already contained in user and nice and
    // would count twice.
    for (int i = 1; i < fields.size() && i <= 8; ++i) {
        counters.push_back(fields[i].toDouble());
    }
    // Fills up with zeros if fewer were read, so machineShareSince() can index eight entries.
    counters.resize(8);
    return counters;
}
