// Several headsets on one adb server: bare `adb -s S install -r` on one headset, on four one
// after the other, and on four side by side, and the program's Install on one headset and on
// four, each simulated headset taking the package in at 35 MB/s (about what USB 2 gives).
// Debian's adb client against an adb server of its own and simulated headsets from the rig; the
// program's window runs in this process, as in bench_flows. Prints a table and writes JSON to
// $BENCH_OUT. bench/run.sh gives it an X display.
//
//   bench_fleet                       its settings come from BENCH_REPS (default 5), BENCH_OUT

#include "CVormixOculusQuest.h"
#include "benchutil.h"
#include "headsetrig.h"
#include "installer.h"
#include "latencyprobe.h"
#include "programstart.h"
#include "report.h"
#include "viewerpackage.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Sizes the rig, the loops over its headsets, the divisor of the bare sides' CPU time and the
// count that openWindow() waits for. Labels, section texts and failure messages say "four" in
// words, so a change here has to be carried into them.
constexpr int headsets = 4;
// The package is stored rather than compressed, so this is also what crosses the wire for each
// headset. Section 1's note derives the shortest possible transfer time from it and
// bytesPerSecond.
constexpr int packageMebibytes = 64;
constexpr quint64 bytesPerSecond = 35'000'000;
// Looked up in the simulated headsets' own package lists by uninstallAll() and program(), so it
// has to be the id inside the rig's package. With another id, uninstallAll() would accept a
// headset that still holds the viewer.
const QString viewer = QStringLiteral("com.Vormix.VormixViewer");

// CPU time of the children this process has reaped: the adb clients that it ran and waited for.
int64_t reapedChildrenCpuNs()
{
    rusage usage{};
    // The kernel adds a child to RUSAGE_CHILDREN once it has ended and been waited for. A client
    // that still runs is missing here, so a side has to reap its clients before it reads the
    // closing counters.
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ns = [](const timeval& t) {
        // Widened to 64 bits before the multiplication, since nanoseconds soon outgrow 32 bits: 3
        // s and 250000 us give 3,250,000,000 ns.
        return int64_t{t.tv_sec} * 1000000000 + int64_t{t.tv_usec} * 1000;
    };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Wall time of a set of installs, and CPU time in them per headset: the adb server's, the adb
// clients', and the program's own threads' (the program's sides only).
struct Timing
{
    // Left at 0 by cpuSince(); the side fills it in from its own clock stamps, which cover less
    // than the CPU counters do.
    double ms = 0;
    double serverCpuMs = 0;
    double clientsCpuMs = 0;
    // cpuSince() computes this for the bare sides too, but there it is the driver's own spawning
    // and waiting, so run() reports it for the program's side alone.
    double programCpuMs = 0;
};

// The CPU counters that a side reads before and after it.
struct CpuMark
{
    // The three counters are running totals, not times of this side, so a single mark says
    // nothing: cpuSince() subtracts it from a later reading.
    int64_t serverNs = 0;
    int64_t clientsNs = 0;
    int64_t programNs = 0;
};

// Holds one rig for the whole run: the server, the headsets and the delivered folders outlive the
// sides that are measured on them. A side takes the viewer off, marks the CPU counters, installs,
// and hands back a Timing that run() files under a key of the report.
class FleetBench
{
public:
    // The order matters: the headsets are connected before the server's process is looked up, and
    // the journal's path is in the environment before a window can start the shim, which reads it
    // from there at the end of its run.
    explicit FleetBench(int repetitions)
        : reps(repetitions),
          rig(setupsOf(fleetProfiles(headsets, bytesPerSecond)), packageMebibytes),
          shimLog(rig.scratch.filePath("adb-timings"))
    {
        if (!rig.isLaidOut() || !rig.connectAll()) {
            fail("the rig's headsets are not all listed");
        }
        // Both folders offer the same package, so section 2 transfers what section 1 does; they
        // differ in the adb at libexec/adb.
        if (!shimFolder.placeAdb(QStringLiteral(BENCH_SHIM), ProgramFolder::Copy) ||
            !shimFolder.placePackage(rig.folder.apkFile(), ProgramFolder::HardLink)) {
            fail("cannot lay out the shim's delivered folder in " + shimFolder.root());
        }
        // Where the shim at the shim folder's libexec/adb journals each run.
        qputenv("BENCH_ADB_TIMINGS", QFile::encodeName(shimLog));
        // Looked up once and kept. The server has to stay this same process to the end of the run,
        // because a restarted one would have another pid and counters that begin again.
        server = serverProcess(rig.server.port());
        for (int i = 0; i < headsets; ++i) {
            // Kept in the rig's order, so all.first() is the headset that installs({0}) uses, and
            // the one-headset sides of the program and of bare adb meet the same headset.
            all << rig.sim(i).serial();
        }
        report.setRepetitions(reps);
    }

    void run();

private:
    // Bare installs on the given headsets, all started at once; the time to the last exit.
    double installs(const QList<int>& which);
    Timing sideBySide();
    Timing oneAfterAnother();
    // The program's window takes an Install on these headsets, side by side; from the call to
    // the last verdict.
    Timing program(CVormixOculusQuest& window, const QStringList& serials);
    void latency();
    std::unique_ptr<CVormixOculusQuest> openWindow(const ProgramFolder& folder) const;
    // The viewer taken off every headset, untimed, so that every install sends the package.
    void uninstallAll();
    CpuMark cpuMark() const;
    Timing cpuSince(const CpuMark& mark, int count) const;
    int64_t serverCpuNs() const;
    void machine();
    void write() const;

    int reps;
    // Declared before shimLog, whose path is made from rig.scratch: members are initialised in the
    // order of their declaration, whatever the initialiser list says.
    HeadsetRig rig;
    ProgramFolder shimFolder;
    QString shimLog;
    QStringList all;
    pid_t server = -1;
    Report report;
    // Numbers the output files across all calls of installs(), so no run writes over the files of
    // an earlier one.
    int runs = 0;
};

// Splits the work so that the clock sees adb alone: arguments and output files are prepared first,
// then the clients are started back to back and waited for, and their output is read after the
// closing stamp. The same method serves one headset, as installs({0}), and four at once.
double FleetBench::installs(const QList<int>& which)
{
    const QString base = QDir(rig.scratch.path()).filePath("install-%1-%2");
    std::vector<PreparedSpawn> spawns;
    QStringList outputs;
    QStringList errors;
    for (const int i : which) {
        SpawnOptions options;
        // The first call counts up and the second reuses the number, so a run's two files share
        // it: install-1-out and install-1-err, then install-2-out and install-2-err.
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
    // Waiting in starting order does not distort the result. A client that ends early stays
    // waitable until its turn, so the loop is left once the slowest has ended, whichever that is.
    // The waiting also brings the clients' CPU time into reapedChildrenCpuNs().
    for (const pid_t pid : pids) {
        codes.push_back(waitProcess(pid));
    }
    const int64_t end = nowNs();
    for (size_t k = 0; k < codes.size(); ++k) {
        const QByteArray out = readFile(outputs[int(k)]);
        // Both signs are asked for, the exit status and adb's word Success, so that a failed
        // install cannot enter the table as a fast one. The positions in codes, outputs, errors
        // and which belong together.
        if (codes[k] != 0 || !out.contains("Success")) {
            fail(QStringLiteral("adb install on %1 exited %2: %3")
                     .arg(rig.sim(which[int(k)]).serial())
                     .arg(codes[k])
                     .arg(QString::fromUtf8(out + readFile(errors[int(k)])).trimmed()));
        }
    }
    return nsToMs(end - start);
}

// The viewer is taken off before the mark, which keeps the uninstalls' CPU time out of the figures
// as well as their wall time.
Timing FleetBench::sideBySide()
{
    QList<int> every;
    for (int i = 0; i < headsets; ++i) {
        every << i;
    }
    uninstallAll();
    const CpuMark mark = cpuMark();
    const double ms = installs(every);
    Timing timing = cpuSince(mark, headsets);
    timing.ms = ms;
    return timing;
}

Timing FleetBench::oneAfterAnother()
{
    uninstallAll();
    const CpuMark mark = cpuMark();
    double ms = 0;
    for (int i = 0; i < headsets; ++i) {
        // Adds up the runs' own times, so the preparing and checking between two runs is left out:
        // four runs of 1900 ms count as 7600 ms. The CPU mark does span those gaps.
        ms += installs({i});
    }
    Timing timing = cpuSince(mark, headsets);
    timing.ms = ms;
    return timing;
}

// Does not look at how adb ended, since uninstalling fails on a headset that has no viewer, as may
// be the case before the first install. The headset's own package list decides.
void FleetBench::uninstallAll()
{
    for (int i = 0; i < headsets; ++i) {
        rig.server.adb(uninstallArguments(rig.sim(i).serial()));
        if (rig.sim(i).installedPackages().contains(viewer)) {
            fail("could not take the viewer off " + rig.sim(i).serial());
        }
    }
}

CpuMark FleetBench::cpuMark() const
{
    return {serverCpuNs(), reapedChildrenCpuNs(), readProcCpu(getpid()).runNs};
}

// Has to be called right after the measured work, since whatever runs in between is counted too.
// The result is a share: 400 ms of server time over a count of 4 is reported as 100 ms per
// headset.
Timing FleetBench::cpuSince(const CpuMark& mark, int count) const
{
    Timing timing;
    timing.serverCpuMs = nsToMs(serverCpuNs() - mark.serverNs) / count;
    timing.clientsCpuMs = nsToMs(reapedChildrenCpuNs() - mark.clientsNs) / count;
    timing.programCpuMs = nsToMs(readProcCpu(getpid()).runNs - mark.programNs) / count;
    return timing;
}

// Enters the folder before it makes the window, so that the window starts up there. The window's
// events are handled on this very thread, so the waits here have to pump them rather than sleep.
std::unique_ptr<CVormixOculusQuest> FleetBench::openWindow(const ProgramFolder& folder) const
{
    if (!folder.enter()) {
        fail("cannot enter " + folder.root());
    }
    auto window = std::make_unique<CVormixOculusQuest>();
    window->show();
    // Shown, and every headset listed ready with its model: the start-up's questions are over.
    auto* installer = window->findChild<Installer*>();
    // windowHandle() can be null until the native window exists, hence the test before
    // isExposed(). All four headsets have to be ready, because installOn() compares the ready list
    // with the headsets it was given.
    const bool settled = waitFor(20000, [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return window->windowHandle() && window->windowHandle()->isExposed() &&
               installer->readyHeadsets().size() == headsets;
    });
    if (!settled) {
        QStringList views;
        for (const HeadsetView& view : installer->headsets()) {
            views << view.serial + " " + view.state + " " + view.model;
        }
        fail("the window does not list the four headsets ready: " + views.join(", "));
    }
    // Half a second more of event handling, so that work still queued from the start-up does not
    // fall into the first measured click.
    const int64_t until = nowNs() + 500'000'000;
    while (nowNs() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return window;
}

// An Install on these headsets, awaited in an event loop of its own as the program's main loop
// waits (a loop that polls would spend a CPU of its own): the call's and the verdict's times.
// Several headsets take the window's click (every ready headset), one headset a run of its own.
struct Verdict
{
    int64_t clickNs = 0;
    // Stays 0 until finished() arrives, which is how installOn() tells a verdict from its timeout.
    int64_t verdictNs = 0;
    // Starts as something other than Done, so that a verdict that was not filled in cannot pass
    // for a success.
    FlowOutcome outcome = FlowOutcome::Refused;
    double ms() const { return nsToMs(verdictNs - clickNs); }
};

Verdict installOn(Installer& installer, const QStringList& serials)
{
    Verdict verdict;
    QEventLoop loop;
    // The loop is also the connection's context object. When it goes out of scope at return the
    // connection ends, so a later Install of the same window cannot write through these
    // references.
    QObject::connect(&installer, &Installer::finished, &loop,
                     [&](PackageOperation, const QString&, FlowOutcome end) {
                         verdict.verdictNs = nowNs();
                         verdict.outcome = end;
                         loop.quit();
                     });
    // Ten minutes, so that a lost verdict cannot hang the benchmark. The timeout leaves verdictNs
    // at 0, which is reported as a failure below.
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QStringList ready = installer.readyHeadsets();
    QStringList wanted = serials;
    ready.sort();
    wanted.sort();
    // The click takes no list of headsets, it acts on those that are ready, so the two lists have
    // to agree before it is made. Both are sorted first: B, A and A, B are the same set.
    if (serials.size() > 1 && ready != wanted) {
        fail("the click would act on " + installer.readyHeadsets().join(", ") + ", not on " +
             serials.join(", "));
    }
    verdict.clickNs = nowNs();
    // One headset goes through startOn(), because the click would take all four. The stamp is
    // taken before the call, so what the installer does inside it counts towards the time.
    const bool started = serials.size() > 1 ? installer.startClick(PackageOperation::Install)
                                            : installer.startOn(PackageOperation::Install, serials);
    if (!started) {
        fail(QStringLiteral("the program refused an Install on %1 headsets").arg(serials.size()));
    }
    loop.exec();
    if (verdict.verdictNs == 0) {
        fail(QStringLiteral("the program's Install on %1 headsets told no verdict")
                 .arg(serials.size()));
    }
    return verdict;
}

// The CPU counters are read as soon as the verdict is in; the checks and the final half second of
// event handling come after and are not charged to this side.
Timing FleetBench::program(CVormixOculusQuest& window, const QStringList& serials)
{
    uninstallAll();
    auto* installer = window.findChild<Installer*>();
    const CpuMark mark = cpuMark();
    const Verdict verdict = installOn(*installer, serials);
    Timing timing = cpuSince(mark, int(serials.size()));
    timing.ms = verdict.ms();
    if (verdict.outcome != FlowOutcome::Done) {
        fail(QStringLiteral("the program's Install on %1 headsets did not succeed")
                 .arg(serials.size()));
    }
    // Only the headsets of this call are checked, since the others had the viewer taken off and
    // were not installed to.
    for (int i = 0; i < headsets; ++i) {
        if (serials.contains(rig.sim(i).serial()) &&
            !rig.sim(i).installedPackages().contains(viewer)) {
            fail("the program's Install left no viewer on " + rig.sim(i).serial());
        }
    }
    // The status line's questions after the verdict end before the next side.
    const int64_t until = nowNs() + 500'000'000;
    while (nowNs() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return timing;
}

void FleetBench::latency()
{
    uninstallAll();
    const std::unique_ptr<CVormixOculusQuest> window = openWindow(shimFolder);
    auto* installer = window->findChild<Installer*>();
    // Made after the window and so destroyed before it, which keeps the probe's pointer to the
    // window valid for the probe's whole life.
    LatencyProbe probe(window.get());
    // Taken once the window has settled, so the adb runs of its start-up, already in the journal,
    // are skipped.
    const qint64 journalOffset = fileSize(shimLog);
    probe.start();
    const Verdict verdict = installOn(*installer, all);
    probe.stop();
    if (verdict.outcome != FlowOutcome::Done) {
        fail("the program's Install on four headsets with the latency probe did not succeed");
    }
    const int64_t clickNs = verdict.clickNs;
    const int64_t verdictNs = verdict.verdictNs;
    // Under a key of its own: this install ran with the shim and with a probe posting events, so
    // it must not mix with the program_four values of section 1.
    report.add("latency_four", "program: four headsets, the probe running (shimmed adb)", "ms",
               verdict.ms());
    const std::vector<ShimRun> journal = readShimRuns(shimLog, journalOffset);
    if (qEnvironmentVariableIsSet("BENCH_DEBUG")) {
        for (const ShimRun& run : journal) {
            std::fprintf(stderr, "  %8.1f %8.1f %s\n", nsToMs(run.startNs - clickNs),
                         nsToMs(run.endNs - clickNs), qPrintable(run.arguments.join(' ')));
        }
    }
    // The four runs' waits overlap.
    reportWaits(
        report, probe, journal,
        {{"latency_discovery", "input latency during the discoveries", isDiscoveryRun, true},
         {"latency_questions", "input latency during the questions before the transfers",
          isQuestionsRun, true},
         {"latency_transfer", "input latency during the transfers", isTransferRun},
         {"latency_check", "input latency during the checks after Success", isCheckRun}},
        clickNs, verdictNs);
    // Takes the samples between the adb runs as well, so a stall of the window in a gap shows here
    // even if no single wait contains it.
    for (const double ms : probe.within(clickNs, verdictNs)) {
        report.add("latency_all", "input latency, click to the last verdict", "ms", ms);
    }
    window->hide();
}

int64_t FleetBench::serverCpuNs() const
{
    const ProcCpu cpu = readProcCpu(server);
    // A negative run time marks a process that could not be read. Passing it on would turn the
    // differences in cpuSince() into nonsense.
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
        "fleet", "1  Install on four headsets: bare adb and the program",
        QStringLiteral(
            "Bare: `adb -s SERIAL install -r` of a %1 MiB package (stored, so its size on the "
            "wire), posix_spawn to waitpid. One headset; four one after the other (the sum of "
            "four runs); four side by side (all four spawned at once, to the last exit). "
            "Program: the real window in this process (xcb on Xvfb), one for the whole run, on "
            "the same folder and server; its installer takes the click on the four ready headsets "
            "(Installer::startClick) or a run on one of them (startOn), from the call to the "
            "installer's finished(). Every simulated headset takes the package in at %2 MB/s; "
            "one adb server of its own serves them all. Before each side the viewer is taken off "
            "every headset, untimed, so that every install sends the package. The five sides "
            "rotate from one repetition to the next, after one unmeasured warm-up of the "
            "program's two. CPU per headset: the adb server's (schedstat), the adb clients' "
            "reaped meanwhile (getrusage RUSAGE_CHILDREN) and the program's own threads' "
            "(schedstat of this process), over the side, divided by its headsets.")
            .arg(packageMebibytes)
            .arg(bytesPerSecond / 1e6));
    // Opened once and used for all of the program's sides, so start-up costs stay out of them. It
    // lives until run() returns.
    const std::unique_ptr<CVormixOculusQuest> window = openWindow(rig.folder);
    // One unmeasured warm-up of each of the program's sides.
    program(*window, {all.first()});
    program(*window, all);
    // In the table's order.
    for (const auto& [key, label] : {
             std::pair{"one", "bare: one headset"},
             std::pair{"sequential", "bare: four headsets, one after the other"},
             std::pair{"parallel", "bare: four headsets side by side, to the last"},
             std::pair{"program_one", "program: one headset, click to verdict"},
             std::pair{"program_four", "program: four headsets, click to the last verdict"},
         }) {
        // Creates the rows with label and unit before the rotation starts, so their order does not
        // depend on which side runs first. The later add() calls name just the key.
        report.series(key, label, "ms");
    }
    for (int r = 0; r < reps; ++r) {
        // Kept outside the inner loop because the CPU rows are written after it. Five consecutive
        // values of k hit all five cases once, so the three are set by then.
        Timing sequential;
        Timing parallel;
        Timing programFour;
        for (int k = 0; k < 5; ++k) {
            // Shifts the starting side by one in each repetition, so that slow drifts of the
            // machine spread over the sides: repetition 0 runs 0 1 2 3 4, repetition 1 runs 1 2 3
            // 4 0.
            switch ((r + k) % 5) {
            case 0:
                uninstallAll();
                report.add("one", {}, {}, installs({0}));
                break;
            case 1:
                sequential = oneAfterAnother();
                report.add("sequential", {}, {}, sequential.ms);
                break;
            case 2:
                parallel = sideBySide();
                report.add("parallel", {}, {}, parallel.ms);
                break;
            case 3:
                report.add("program_one", {}, {}, program(*window, {all.first()}).ms);
                break;
            default:
                programFour = program(*window, all);
                report.add("program_four", {}, {}, programFour.ms);
                break;
            }
        }
        report.add("sequential_server_cpu",
                   "adb server's CPU per headset, bare, one after the other", "ms",
                   sequential.serverCpuMs);
        report.add("parallel_server_cpu", "adb server's CPU per headset, bare, side by side", "ms",
                   parallel.serverCpuMs);
        report.add("parallel_clients_cpu", "adb client's CPU per headset, bare, side by side", "ms",
                   parallel.clientsCpuMs);
        report.add("program_server_cpu", "adb server's CPU per headset, program, four", "ms",
                   programFour.serverCpuMs);
        report.add("program_clients_cpu", "the program's adb clients' CPU per headset, four", "ms",
                   programFour.clientsCpuMs);
        report.add("program_own_cpu", "the program's own CPU per headset, four", "ms",
                   programFour.programCpuMs);
    }
    // The first key is divided by the second: 2000 ms for four side by side and 1900 ms for one
    // would give about 1.05, whereas headsets that had to share one transfer would come near 4.
    report.ratio("parallel_to_one", "bare: four side by side / one", "parallel", "one");
    report.ratio("sequential_to_one", "bare: four one after the other / one", "sequential", "one");
    report.ratio("program_four_to_one", "program: four / one (goal <= 1.3)", "program_four",
                 "program_one");
    report.ratio("program_one_to_bare", "program, one / bare, one", "program_one", "one");
    report.ratio("program_four_to_bare", "program, four / bare, four side by side", "program_four",
                 "parallel");
    // 64 MiB are 67,108,864 bytes, which at 35,000,000 B/s take about 1917 ms. No side can be
    // expected below that, so what lies above it is the cost of adb and of the program.
    report.note(
        QStringLiteral("the headset's rate alone gives %1 ms for one package")
            .arg(double(packageMebibytes << 20) / double(bytesPerSecond) * 1000, 0, 'f', 0));
    report.note("the simulated headsets share no bus; four headsets on one USB 2 hub share its "
                "480 Mbit/s");

    report.section(
        "fleet_latency", "2  Input latency with four runs going",
        "The program's window on a folder whose libexec/adb is the timing shim, fresh in each "
        "repetition, takes the Install click on the four headsets (the viewer taken off each "
        "before) while a thread of the driver posts a time-stamped event to it every "
        "millisecond; latency = handled - posted. The samples posted inside each kind of the "
        "four runs' adb runs (from the shim's journal; the runs overlap), and all from the "
        "click to the last verdict. Goal: at most 50 ms in every wait.");
    for (int r = 0; r < reps; ++r) {
        latency();
    }

    // Printed before the file is written, so that an unwritable BENCH_OUT does not cost the
    // results of a long run.
    std::printf("\n%s", qPrintable(report.table()));
    write();
}

void FleetBench::machine()
{
    QJsonObject facts;
    facts["nproc"] = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    facts["date"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    facts["load_average_at_start"] = QString::fromUtf8(readFile("/proc/loadavg").trimmed());
    // The second line of adb's version output; value(1) gives an empty text where there is none.
    facts["adb"] = QString::fromUtf8(rig.server.adb({"version"}).split('\n').value(1).trimmed());
    facts["commit"] = qEnvironmentVariable("BENCH_COMMIT");
    facts["product_sources"] = qEnvironmentVariable("BENCH_TREE_STATE");
    report.setMachine(facts);
}

void FleetBench::write() const
{
    const QString out = qEnvironmentVariable("BENCH_OUT");
    // Without BENCH_OUT the table on standard output is the whole result.
    if (out.isEmpty()) {
        return;
    }
    QJsonObject json = report.json();
    // A QJsonObject read out of another is a copy, so the end's load average has to be put back
    // under "machine" to reach the file.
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
    // The window runs in this process, set up as the program's main does.
    prepareProgramProcess(argc, argv);
    QApplication app(argc, argv);
    programProcessPrepared();
    // The bench is a temporary inside the lambda, so its windows, headsets and server are gone
    // before the QApplication they need is destroyed.
    return runBench("bench_fleet", [](int repetitions) { FleetBench(repetitions).run(); });
}
