#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// A failed check: it ends the driver, through runBench, with these words.
[[noreturn]] void fail(const QString& what);
// BENCH_REPS, at least 1; 5 when it is not set.
int benchRepetitions();
// A driver's whole run: a failed check ends it with "NAME: words" on standard error and status 1.
int runBench(const char* name, const std::function<void(int repetitions)>& body);

// CLOCK_MONOTONIC in nanoseconds: the one clock of the driver, its children and the adb shim.
int64_t nowNs();
double nsToMs(int64_t ns);
void sleepMs(int ms);

// A child started with posix_spawn; the environment is the driver's with some entries replaced.
struct SpawnOptions
{
    QStringList environment; // "NAME=value" entries that replace or add to the driver's
    QStringList unset;       // names to drop
    QString stdoutFile;      // empty: /dev/null
    QString stderrFile;      // empty: /dev/null
};
// Everything posix_spawn needs, built ahead so that a timed start only pays for the spawn.
class PreparedSpawn
{
public:
    PreparedSpawn(const QStringList& argv, const SpawnOptions& options = {});
    pid_t start();

private:
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string out;
    std::string err;
    std::vector<char*> argp;
    std::vector<char*> envp;
};
pid_t spawnProcess(const QStringList& argv, const SpawnOptions& options = {});
// Waits for the child and returns its exit code, or -1 if it did not exit normally.
int waitProcess(pid_t pid);
// Sends SIGTERM, then SIGKILL after a while, and reaps the child.
void stopProcess(pid_t pid);

// Stops the child when the scope ends, also when a failed check throws.
class StopOnExit
{
public:
    explicit StopOnExit(pid_t child) : pid(child) {}
    ~StopOnExit() { stop(); }
    StopOnExit(const StopOnExit&) = delete;
    StopOnExit& operator=(const StopOnExit&) = delete;
    void stop()
    {
        stopProcess(pid);
        pid = -1;
    }

private:
    pid_t pid;
};

// A run timed from just before posix_spawn to just after waitpid.
struct TimedRun
{
    int exitCode = -1;
    int64_t startNs = 0;
    int64_t endNs = 0;
    QByteArray out;
    QByteArray err;
    double ms() const { return nsToMs(endNs - startNs); }
};
TimedRun runTimed(const QStringList& argv, const SpawnOptions& options = {});

// One line of the shim's journal.
struct ShimRun
{
    int64_t startNs = 0;
    int64_t endNs = 0;
    QString exit;
    QStringList arguments;
    double ms() const { return nsToMs(endNs - startNs); }
};
// The runs journalled after the given byte offset of the file.
std::vector<ShimRun> readShimRuns(const QString& file, qint64 fromOffset);
qint64 fileSize(const QString& file);

// From /proc/PID: memory high-water mark and resident size in KiB, CPU time of all threads.
struct ProcMemory
{
    qint64 hwmKiB = -1;
    qint64 rssKiB = -1;
    qint64 anonKiB = -1;
    qint64 fileKiB = -1;
};
ProcMemory readProcMemory(pid_t pid);
struct ProcCpu
{
    qint64 ticks = -1;     // utime + stime from /proc/PID/stat
    qint64 runNs = -1;     // sum of every thread's run time from /proc/PID/task/*/schedstat
    qint64 switches = -1;  // voluntary + involuntary context switches of every thread
    QList<pid_t> children; // from /proc/PID/task/*/children
    QString name;          // the command name, empty when the process is gone
};
ProcCpu readProcCpu(pid_t pid);
long clockTicksPerSecond();
// The adb server's process: the one whose arguments name its port; -1 when there is none.
pid_t serverProcess(quint16 port);

QByteArray readFile(const QString& path);
// The machine-wide CPU counters of /proc/stat: user nice system idle iowait irq softirq steal.
std::vector<double> cpuCounters();
// How busy the whole machine was since those counters, in percent of all CPUs' time: in use, and
// taken by the host. Negative when no time has passed.
struct MachineShare
{
    double busyPercent = -1;
    double stealPercent = -1;
};
MachineShare machineShareSince(const std::vector<double>& counters);
bool waitFor(int timeoutMs, const std::function<bool()>& condition, int stepMs = 10);

// Presses Install on the program's window as a person would: its button has the keyboard focus
// when the window opens.
void pressInstall(uint32_t window);

// Median, min and max of a series; NaN for an empty one.
struct Summary
{
    double median = 0;
    double min = 0;
    double max = 0;
};
Summary summarize(std::vector<double> values);
