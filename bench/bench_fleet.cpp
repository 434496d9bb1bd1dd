// Several headsets on one adb server: bare `adb -s S install -r` on one headset, on four one
// after the other, and on four side by side, each simulated headset taking the package in at
// 35 MB/s (about what USB 2 gives). Debian's adb client against an adb server of its own and
// simulated headsets from the rig. Prints a table and writes JSON to $BENCH_OUT.
//
//   bench_fleet                       its settings come from BENCH_REPS (default 5), BENCH_OUT

#include "benchutil.h"
#include "headsetrig.h"
#include "report.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int headsets = 4;
constexpr int packageMebibytes = 64;
constexpr quint64 bytesPerSecond = 35'000'000;

// Wall time of a set of installs, and the adb server's CPU time in them per headset.
struct Timing
{
    double ms = 0;
    double serverCpuMs = 0;
};

class FleetBench
{
public:
    explicit FleetBench(int repetitions)
        : reps(repetitions),
          rig(setupsOf(fleetProfiles(headsets, bytesPerSecond)), packageMebibytes)
    {
        if (!rig.isLaidOut() || !rig.connectAll()) {
            fail("the rig's headsets are not all listed");
        }
        server = serverProcess(rig.server.port());
        report.setRepetitions(reps);
    }

    void run();

private:
    // Bare installs on the given headsets, all started at once; the time to the last exit.
    double installs(const QList<int>& which);
    Timing sideBySide();
    Timing oneAfterAnother();
    int64_t serverCpuNs() const;
    void machine();
    void write() const;

    int reps;
    HeadsetRig rig;
    pid_t server = -1;
    Report report;
    int runs = 0;
};

double FleetBench::installs(const QList<int>& which)
{
    const QString base = QDir(rig.scratch.path()).filePath("install-%1-%2");
    std::vector<PreparedSpawn> spawns;
    QStringList outputs;
    QStringList errors;
    for (const int i : which) {
        SpawnOptions options;
        options.stdoutFile = base.arg(++runs).arg("out");
        options.stderrFile = base.arg(runs).arg("err");
        outputs << options.stdoutFile;
        errors << options.stderrFile;
        spawns.emplace_back(QStringList{realAdb(), "-s", rig.sim(i).serial(), "install", "-r",
                                        rig.folder.apkFile()},
                            options);
    }
    std::vector<pid_t> pids;
    const int64_t start = nowNs();
    for (PreparedSpawn& spawn : spawns) {
        pids.push_back(spawn.start());
    }
    std::vector<int> codes;
    for (const pid_t pid : pids) {
        codes.push_back(waitProcess(pid));
    }
    const int64_t end = nowNs();
    for (size_t k = 0; k < codes.size(); ++k) {
        const QByteArray out = readFile(outputs[int(k)]);
        if (codes[k] != 0 || !out.contains("Success")) {
            fail(QStringLiteral("adb install on %1 exited %2: %3")
                     .arg(rig.sim(which[int(k)]).serial())
                     .arg(codes[k])
                     .arg(QString::fromUtf8(out + readFile(errors[int(k)])).trimmed()));
        }
    }
    return nsToMs(end - start);
}

Timing FleetBench::sideBySide()
{
    QList<int> all;
    for (int i = 0; i < headsets; ++i) {
        all << i;
    }
    const int64_t cpu = serverCpuNs();
    Timing timing;
    timing.ms = installs(all);
    timing.serverCpuMs = nsToMs(serverCpuNs() - cpu) / headsets;
    return timing;
}

Timing FleetBench::oneAfterAnother()
{
    const int64_t cpu = serverCpuNs();
    Timing timing;
    for (int i = 0; i < headsets; ++i) {
        timing.ms += installs({i});
    }
    timing.serverCpuMs = nsToMs(serverCpuNs() - cpu) / headsets;
    return timing;
}

int64_t FleetBench::serverCpuNs() const
{
    const ProcCpu cpu = readProcCpu(server);
    if (cpu.runNs < 0) {
        fail("cannot read the adb server's CPU time");
    }
    return cpu.runNs;
}

void FleetBench::run()
{
    machine();
    std::printf("bench_fleet: adb server on port %u, %d headsets at %llu B/s, %d MiB, "
                "%d repetitions\n",
                rig.server.port(), headsets, static_cast<unsigned long long>(bytesPerSecond),
                packageMebibytes, reps);
    std::fflush(stdout);

    report.section(
        "fleet_bare", "1  Bare adb on four headsets: one after the other, and side by side",
        QStringLiteral(
            "`adb -s SERIAL install -r` of a %1 MiB package (stored, so its size on the wire), "
            "posix_spawn to waitpid. One headset; four one after the other (the sum of four "
            "runs); four side by side (all four spawned at once, to the last exit). Every "
            "simulated headset takes the package in at %2 MB/s; one adb server of its own "
            "serves them all. The three orders rotate from one repetition to the next.")
            .arg(packageMebibytes)
            .arg(bytesPerSecond / 1e6));
    for (int r = 0; r < reps; ++r) {
        double one = 0;
        Timing sequential;
        Timing parallel;
        for (int k = 0; k < 3; ++k) {
            switch ((r + k) % 3) {
            case 0:
                one = installs({0});
                break;
            case 1:
                sequential = oneAfterAnother();
                break;
            default:
                parallel = sideBySide();
                break;
            }
        }
        report.add("one", "one headset", "ms", one);
        report.add("sequential", "four headsets, one after the other", "ms", sequential.ms);
        report.add("parallel", "four headsets side by side, to the last", "ms", parallel.ms);
        report.add("sequential_server_cpu", "adb server's CPU per headset, one after the other",
                   "ms", sequential.serverCpuMs);
        report.add("parallel_server_cpu", "adb server's CPU per headset, side by side", "ms",
                   parallel.serverCpuMs);
    }
    report.ratio("parallel_to_one", "four side by side / one", "parallel", "one");
    report.ratio("sequential_to_one", "four one after the other / one", "sequential", "one");
    report.ratio("parallel_to_sequential", "four side by side / four one after the other",
                 "parallel", "sequential");
    report.note(
        QStringLiteral("the headset's rate alone gives %1 ms for one package")
            .arg(double(packageMebibytes << 20) / double(bytesPerSecond) * 1000, 0, 'f', 0));
    report.note("the simulated headsets share no bus; four headsets on one USB 2 hub share its "
                "480 Mbit/s");

    // The program's own figures go beside these: one headset and four headsets, click to the
    // last verdict, with input latency and CPU per headset during the four transfers. The
    // window installs on one headset at a time for now, so they are not measured yet.
    report.section("fleet_program", "2  The program on four headsets, click to the last verdict",
                   "Not measured yet: the window installs on one headset at a time.");
    report.note("not measured yet: the window installs on one headset at a time");

    std::printf("\n%s", qPrintable(report.table()));
    write();
}

void FleetBench::machine()
{
    QJsonObject facts;
    facts["nproc"] = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    facts["date"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    facts["load_average_at_start"] = QString::fromUtf8(readFile("/proc/loadavg").trimmed());
    facts["adb"] = QString::fromUtf8(rig.server.adb({"version"}).split('\n').value(1).trimmed());
    facts["commit"] = qEnvironmentVariable("BENCH_COMMIT");
    facts["product_sources"] = qEnvironmentVariable("BENCH_TREE_STATE");
    report.setMachine(facts);
}

void FleetBench::write() const
{
    const QString out = qEnvironmentVariable("BENCH_OUT");
    if (out.isEmpty()) {
        return;
    }
    QJsonObject json = report.json();
    QJsonObject facts = json["machine"].toObject();
    facts["load_average_at_end"] = QString::fromUtf8(readFile("/proc/loadavg").trimmed());
    json["machine"] = facts;
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QJsonDocument(json).toJson()) < 0) {
        fail("cannot write " + out);
    }
    std::printf("JSON: %s\n", qPrintable(QFileInfo(out).absoluteFilePath()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return runBench("bench_fleet", [](int repetitions) { FleetBench(repetitions).run(); });
}
