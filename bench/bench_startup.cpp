// Start-up and memory of the real program against their floor: a bare Qt dialog of the same size
// started the same way, side by side in one run. bench/run.sh builds it and gives it an X display.
//
//   bench_startup                        the whole run; BENCH_REPS, BENCH_OUT (the JSON file);
//                                        BENCH_ALSO_PROGRAM, another build's executable measured
//                                        beside them (a before and after in one run)
//   bench_startup --startup-child BIN    main's steps on the folder BIN, printing when each was
//   done
#include "CVormixOculusQuest.h"
#include "benchutil.h"
#include "headsetrig.h"
#include "programstart.h"
#include "report.h"
#include "viewerpackage.h"
#include "xmapwatch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QExposeEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMap>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// Passed to adb uninstall and compared with whole lines of the simulated headset's packages file,
// so it must equal the name inside the installed package exactly, capitals included.
const QString viewer = QStringLiteral("com.Vormix.VormixViewer");

// ---- main's steps, one fresh process per start ----

// Calls back once, at the first non-empty expose of the dialog's window.
class FirstExpose : public QObject
{
public:
    // Keeps only the pointer; the filter reads the dialog on each Expose event until the callback
    // has run.
    FirstExpose(QWidget* watchedDialog, std::function<void(int64_t)> onExposed)
        : dialog(watchedDialog), exposed(std::move(onExposed))
    {
    }

protected:
    // Installed on the application object, so it sees the events of every object in the main
    // thread and has to pick out the dialog's own. The widget's windowHandle() is null until its
    // native window exists, hence it is asked for at each event and not stored at construction.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // An Expose with an empty region means the window is not visible, so it is passed over and
        // the next one is waited for.
        if (!done && event->type() == QEvent::Expose && dialog->windowHandle() == watched &&
            !static_cast<QExposeEvent*>(event)->region().isEmpty()) {
            done = true;
            // The filter runs before the window itself receives the event, so the stamp excludes
            // the painting this expose causes.
            exposed(nowNs());
        }
        // Returning false lets every event travel on; the program under measurement behaves as it
        // would without the filter.
        return false;
    }

private:
    QWidget* dialog;
    std::function<void(int64_t)> exposed;
    // Set before the callback runs, so that later exposes, or one arriving during the callback,
    // cannot write a second line.
    bool done = false;
};

// The program's own start-up, stamped after each step; the folder entered is the delivered one.
class StampedStart : public StartWatcher
{
public:
    // Takes the time at which main was reached from the caller, since the object itself learns of
    // nothing earlier than applicationMade().
    explicit StampedStart(int64_t mainReached) : atMain(mainReached) {}

    void applicationMade() override { atApplication = nowNs(); }
    void dialogMade(CVormixOculusQuest& dialog) override
    {
        // Stamped before the filter is made and installed, so that small cost falls into the show
        // phase and not into the dialog constructor's.
        atDialog = nowNs();
        firstExpose = std::make_unique<FirstExpose>(&dialog, [this](int64_t atExpose) {
            // Written to stdout as one line; an expose inside show() would show as a zero.
            const QByteArray line = QStringLiteral("%1 %2 %3 %4 %5\n")
                                        .arg(atMain)
                                        .arg(atApplication)
                                        .arg(atDialog)
                                        .arg(atShow)
                                        .arg(atExpose)
                                        .toLatin1();
            // Goes straight to descriptor 1 without stdio's buffer: the driver polls the file for
            // the newline and stops this process soon after. If the write fails, no newline
            // appears and the driver's wait runs out.
            const ssize_t written = ::write(1, line.constData(), static_cast<size_t>(line.size()));
            (void)written;
        });
        // The filter has to be in place before the dialog is shown, or the first expose could pass
        // unseen.
        QCoreApplication::instance()->installEventFilter(firstExpose.get());
    }
    void dialogShown(CVormixOculusQuest&) override { atShow = nowNs(); }

private:
    const int64_t atMain;
    // Zero means the step has not been reached; the driver rejects a line whose show stamp is
    // still zero.
    int64_t atApplication = 0;
    int64_t atDialog = 0;
    int64_t atShow = 0;
    std::unique_ptr<FirstExpose> firstExpose;
};

// Runs the program in this process with stamps as its watcher. It is constructed first so that its
// time lies as near to the entry of main as possible, and it outlives runProgram, which calls back
// into it.
int startupChild(char** argv)
{
    StampedStart stamps(nowNs());
    const QString program = QString::fromLocal8Bit(argv[2]) + "/VormixOculusQuest";
    // A count of 1 ends the argument list after argv[0], so the program does not see
    // --startup-child or the folder.
    int programArgc = 1;
    return runProgram(programArgc, argv, &stamps, program);
}

// ---- the driver ----

// Resident KiB of a process by what is mapped: a library's file name, [heap], or "anonymous".
QMap<QString, qint64> residentByMapping(pid_t pid)
{
    // Sums by name: a library is mapped in several segments, each with its own Rss line, and all
    // of them go to one key. Segments of 40, 300 and 12 KiB of one library give 352.
    QMap<QString, qint64> resident;
    QString current;
    for (const QByteArray& line : readFile(QStringLiteral("/proc/%1/smaps").arg(pid)).split('\n')) {
        if (line.startsWith("Rss:")) {
            // Belongs to the mapping whose header line came last. "Rss:   12 kB" becomes "12 kB"
            // after the cut and trim, and its first word is the number.
            resident[current] += line.mid(4).trimmed().split(' ').value(0).toLongLong();
            continue;
        }
        // A mapping's own line: "START-END PERMS OFFSET DEVICE INODE [PATH]".
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Both tests are needed: the VmFlags line can have five or more words too, but its first
        // has no dash. A header's second field is its four permission characters, such as r-xp.
        if (fields.size() >= 5 && fields[0].contains('-') && fields[1].size() == 4) {
            // Five fields mean a mapping without a path. With six, only the last part of the path
            // is kept, so files of the same name in different folders are counted together; [heap]
            // has no slash and stays whole.
            current = fields.size() >= 6 ? QFileInfo(QString::fromUtf8(fields[5])).fileName()
                                         : QStringLiteral("anonymous");
            if (current.isEmpty()) {
                current = QString::fromUtf8(fields[5]);
            }
        }
    }
    return resident;
}

// Owns the servers, the simulated headset, the laid-out folders and the report for one run. The
// constructor prepares everything that is not measured; run() then calls the sections in a fixed
// order, because startup() reads the window size that the bare dialogs of memory() are started
// with. Every measured process goes through PreparedSpawn and the one watcher, one at a time.
class Bench
{
public:
    explicit Bench(int repetitions);
    void run();

private:
    void startup();
    void memory();
    void memoryWithHeadset();
    QJsonObject machine() const;

    struct Started
    {
        pid_t pid = -1;
        MapWatcher::Mapped mapped;
    };
    // Spawned and awaited until its top-level window is mapped; atNs from just before the spawn.
    Started start(const QStringList& argv, const QString& port,
                  const QStringList& environment = {});
    Started startProgram(const QString& folder, const QString& port,
                         const QStringList& environment = {})
    {
        return start({folder + "/bin/VormixOculusQuest"}, port, environment);
    }
    // Without words, or with a label of one line.
    Started startBare(bool withText = false)
    {
        // Needs windowWidth and windowHeight, which are zero until startup() has read them from
        // the program's first window.
        QStringList argv{QStringLiteral(BENCH_BARE_DIALOG), QString::number(windowWidth),
                         QString::number(windowHeight)};
        if (withText) {
            argv << QStringLiteral("Vormix VR Viewer");
        }
        return start(argv, emptyPort, {"QT_XCB_GL_INTEGRATION=none"});
    }

    const int repetitions;
    const QString outFile;
    // This driver's own executable, spawned again with --startup-child for the stamped starts.
    const QString self;
    // No headset is connected to this server, while mainServer gets the simulated one; a process
    // is pointed at either by its port.
    AdbServer emptyServer{AdbServer::Apart};
    AdbServer mainServer{AdbServer::Apart};
    SimHeadset sim;
    QTemporaryDir scratch;
    ProgramFolder real;
    ProgramFolder other;
    // Decides whether the rotations include the additional program; without it, other stays an
    // empty folder that is never started.
    bool hasOther = false;
    QString emptyPort;
    QString mainPort;
    int windowWidth = 0;
    int windowHeight = 0;
    MapWatcher watcher;
    Report report;
};

// Checks each precondition before anything is timed, so a missing variable, display, package or
// headset ends the run at once and not halfway through the measurements.
Bench::Bench(int reps)
    : repetitions(reps), outFile(qEnvironmentVariable("BENCH_OUT")),
      self(QCoreApplication::applicationFilePath())
{
    if (outFile.isEmpty()) {
        fail(QStringLiteral("BENCH_OUT must be set; start it with bench/run.sh"));
    }
    if (!watcher.isConnected()) {
        fail(QStringLiteral("cannot open the X display for the map watcher"));
    }
    // The padded package is made once and hard-linked into each folder, which shares its data and
    // spares a copy per folder. A hard link can exist only within one file system.
    const QString bigApk = paddedViewerPackage(scratch.path(), 64);
    if (bigApk.isEmpty() || !real.placeProgram(QStringLiteral(BENCH_PROGRAM)) ||
        !real.placeAdb(realAdb()) || !real.placePackage(bigApk, ProgramFolder::HardLink)) {
        fail("cannot lay out the delivered folder");
    }
    const QString also = qEnvironmentVariable("BENCH_ALSO_PROGRAM");
    if (!also.isEmpty()) {
        if (!other.placeProgram(also) || !other.placeAdb(realAdb()) ||
            !other.placePackage(bigApk, ProgramFolder::HardLink)) {
            fail("cannot lay out a folder for " + also);
        }
        hasOther = true;
    }
    // The order matters: the headset must be listening before adb is asked to connect to it.
    if (!sim.isListening() || !mainServer.connect(sim.serial(), "device")) {
        fail("the simulated headset is not listed by its adb server");
    }
    emptyPort = QString::number(emptyServer.port());
    mainPort = QString::number(mainServer.port());
    report.setRepetitions(repetitions);
}

// Everything that can be done beforehand, preparing the spawn and draining the watcher, comes
// before the clock is read, so the measured span holds only the spawn and the wait for the window.
Bench::Started Bench::start(const QStringList& argv, const QString& port,
                            const QStringList& environment)
{
    SpawnOptions options;
    options.environment = QStringList{"ANDROID_ADB_SERVER_PORT=" + port} + environment;
    // An inherited platform choice, such as offscreen, would keep the process from opening a
    // window on the X display, and the wait would run out.
    options.unset = QStringList{"QT_QPA_PLATFORM"};
    PreparedSpawn spawn(argv, options);
    watcher.drain();
    Started started;
    const int64_t at = nowNs();
    started.pid = spawn.start();
    started.mapped = watcher.waitForMap(started.pid, 30000);
    // A window of 0 means none was mapped in time. The process is stopped before failing so that
    // it is not left running.
    if (started.mapped.window == 0) {
        stopProcess(started.pid);
        fail(argv.first() + "'s window was not mapped");
    }
    // Turns the absolute time into a duration: a spawn at 5,000 ms and a map at 5,180 ms leave 180
    // ms, held in nanoseconds. Callers of start() must not subtract the start again.
    started.mapped.atNs -= at;
    return started;
}

// Taken before the first start, so the load average shows the machine without this run's own work.
QJsonObject Bench::machine() const
{
    QJsonObject facts;
    facts["nproc"] = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    facts["date"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    facts["load_average_at_start"] = QString::fromUtf8(readFile("/proc/loadavg").trimmed());
    facts["qt"] = QString::fromLatin1(qVersion());
    facts["commit"] = qEnvironmentVariable("BENCH_COMMIT");
    facts["product_sources"] = qEnvironmentVariable("BENCH_TREE_STATE");
    facts["also_program"] = qEnvironmentVariable("BENCH_ALSO_PROGRAM");
    facts["display"] = qEnvironmentVariable("DISPLAY") + " (Xvfb)";
    return facts;
}

// Starts each kind once unmeasured, then once per repetition in rotating order. Each process is
// stopped before the next is spawned, so no two starts compete for the processors.
void Bench::startup()
{
    report.section(
        "startup", "3  Start-up to the window mapped, against a bare Qt dialog",
        "Each start is a fresh process under Xvfb with no window manager, the adb server running "
        "with no headset; t0 = CLOCK_MONOTONIC just before posix_spawn; the end = MapNotify of "
        "its top-level window (matched by _NET_WM_PID) as a separate xcb client in the driver "
        "sees it. Program: the delivered bin/VormixOculusQuest. Bare: bench_bare_dialog, a "
        "QApplication and a QDialog of the program's window size (read from X at the warm-up) "
        "shown, with QT_XCB_GL_INTEGRATION=none as the program sets it; with a label: the same "
        "with one QLabel of text, which makes the toolkit load its fonts (fontconfig) as any "
        "window with words must. Stamped: this driver in "
        "a fresh process running main's own steps (runProgram) with a stamp after each and at "
        "the dialog's first non-empty QExposeEvent. Rotating order, one unmeasured warm-up of "
        "each. Diagnostic: the stamped start with QT_XCB_GL_INTEGRATION=xcb_glx, which makes Qt "
        "load its GLX integration (libGL, Mesa, LLVM), as it did before the program turned it "
        "off.");
    const auto program = [&](const ProgramFolder& folder) {
        const Started started = startProgram(folder.root(), emptyPort);
        stopProcess(started.pid);
        return nsToMs(started.mapped.atNs);
    };
    const auto bare = [&](bool withText) {
        const Started started = startBare(withText);
        stopProcess(started.pid);
        return nsToMs(started.mapped.atNs);
    };
    const QString stampFile = scratch.filePath("stamps");
    // Mode 0: a warm-up; 1: as main does it; 2: the same with Qt's GLX integration.
    const auto stampedStart = [&](int mode) {
        // Does its own spawn and does not use start(), because it needs the child's stdout in a
        // file and the absolute start time that the stamps are measured from.
        SpawnOptions options;
        options.environment = QStringList{"ANDROID_ADB_SERVER_PORT=" + emptyPort};
        if (mode == 2) {
            options.environment << "QT_XCB_GL_INTEGRATION=xcb_glx";
        }
        options.unset = QStringList{"QT_QPA_PLATFORM"};
        options.stdoutFile = stampFile;
        PreparedSpawn spawn({self, "--startup-child", real.binDir()}, options);
        watcher.drain();
        const int64_t at = nowNs();
        const pid_t pid = spawn.start();
        const MapWatcher::Mapped mapped = watcher.waitForMap(pid, 30000);
        // The mapping can be seen before the first expose has been stamped, so the line is awaited
        // separately; its newline shows that it is complete. All stamped starts share this path,
        // so the wait relies on each spawn beginning with an empty file.
        const bool stamped = waitFor(10000, [&] { return readFile(stampFile).contains('\n'); });
        stopProcess(pid);
        const QList<QByteArray> t = readFile(stampFile).trimmed().split(' ');
        // A line such as "1 2 3 0 5" has an expose that came before show() returned, which would
        // make the last two phases meaningless. The reads of t below are not checked again and
        // rely on fail() not returning.
        if (mapped.window == 0 || !stamped || t.size() != 5 || t[3].toLongLong() == 0) {
            fail("the stamped start's window was not mapped or not exposed");
        }
        // Parent and child read the same system-wide monotonic clock, so their times can be
        // subtracted. With a start at 1000 ms and stamps at 1030, 1050, 1065, 1072 and 1080, the
        // phases are 30, 20, 15, 7 and 8 ms, which add up to the 80 ms reported to the first
        // expose.
        const auto stampAt = [&](int i) { return nsToMs(t[i].toLongLong() - at); };
        if (mode == 2) {
            report.add("glx_map", "diagnostic, GLX integration: stamped start to MapNotify", "ms",
                       nsToMs(mapped.atNs - at));
        } else if (mode == 1) {
            report.add("replica_map", "stamped: start to MapNotify", "ms",
                       nsToMs(mapped.atNs - at));
            report.add("replica_expose", "stamped: start to first Expose", "ms", stampAt(4));
            report.add("phase_exec", "  phase: spawn, exec, loading to main()", "ms", stampAt(0));
            report.add("phase_app",
                       "  phase: main() to QApplication made (screens read, xcb connection)", "ms",
                       stampAt(1) - stampAt(0));
            report.add("phase_dialog", "  phase: dialog constructor", "ms",
                       stampAt(2) - stampAt(1));
            report.add("phase_show", "  phase: show()", "ms", stampAt(3) - stampAt(2));
            report.add("phase_expose", "  phase: show() return to first Expose", "ms",
                       stampAt(4) - stampAt(3));
        }
    };

    // The warm-ups; the program's window size, for the bare dialog.
    {
        // Must be the first start of the run: the bare dialogs below are given the size read here.
        const Started started = startProgram(real.root(), emptyPort);
        // The size has to be read while the process lives, since its window goes away with it.
        watcher.windowSize(started.mapped.window, windowWidth, windowHeight);
        stopProcess(started.pid);
        if (windowWidth <= 0 || windowHeight <= 0) {
            fail("cannot read the program's window size");
        }
        report.note(QStringLiteral("the program's window and the bare dialog: %1x%2 px")
                        .arg(windowWidth)
                        .arg(windowHeight));
    }
    bare(false);
    bare(true);
    if (hasOther) {
        program(other);
    }
    stampedStart(0);
    // The additional program has the highest number, so a count of 5 leaves it out without
    // changing the other cases.
    const int kinds = hasOther ? 6 : 5;
    for (int r = 0; r < repetitions; ++r) {
        for (int k = 0; k < kinds; ++k) {
            // Shifts the order by one per repetition: with five kinds, repetition 0 runs 0 1 2 3 4
            // and repetition 1 runs 1 2 3 4 0. Each kind still runs once per repetition, and drift
            // within a repetition does not always strike the same one.
            switch ((r + k) % kinds) {
            case 0:
                report.add("bare", "bare dialog: start to window mapped", "ms", bare(false));
                break;
            case 1:
                report.add("program", "program: start to window mapped", "ms", program(real));
                break;
            case 2:
                stampedStart(1);
                break;
            case 3:
                stampedStart(2);
                break;
            case 4:
                report.add("bare_text", "bare dialog with a label: start to window mapped", "ms",
                           bare(true));
                break;
            default:
                report.add("other", "BENCH_ALSO_PROGRAM: start to window mapped", "ms",
                           program(other));
            }
        }
    }
    report.ratio("ratio", "ratio program / bare dialog (per repetition, goal 1.2)", "program",
                 "bare");
    report.ratio("ratio_text", "ratio program / bare dialog with a label", "program", "bare_text");
    if (hasOther) {
        report.ratio("other_ratio", "ratio BENCH_ALSO_PROGRAM / bare dialog", "other", "bare");
    }
}

void Bench::memory()
{
    report.section(
        "memory", "4a  Memory when idle, against the bare dialog",
        "VmRSS from /proc/PID/status 1.5 s after the window was mapped, no headset (the adb "
        "server running empty); the program and the bare dialog of start-up, started the same "
        "way, in rotating order. Only the process itself; adb is a child and not counted. The "
        "notes give, from /proc/PID/smaps of the first repetition, what the program holds "
        "resident beyond the bare dialog with a label by mapping (100 KiB or more).");
    // Starts one process, lets it settle and returns its resident size in MiB; 51200 KiB gives 50.
    // The guard stops the process on return, after both readings. A null maps skips the costlier
    // smaps reading.
    const auto idle = [&](const std::function<Started()>& starting, QMap<QString, qint64>* maps) {
        const Started started = starting();
        StopOnExit process(started.pid);
        sleepMs(1500);
        const ProcMemory memory = readProcMemory(started.pid);
        if (maps) {
            *maps = residentByMapping(started.pid);
        }
        return static_cast<double>(memory.rssKiB) / 1024;
    };
    QMap<QString, qint64> programMaps;
    QMap<QString, qint64> bareMaps;
    const int kinds = hasOther ? 4 : 3;
    for (int r = 0; r < repetitions; ++r) {
        for (int k = 0; k < kinds; ++k) {
            switch ((r + k) % kinds) {
            case 0:
                report.add("bare_rss", "bare dialog: VmRSS", "MiB",
                           idle([&] { return startBare(); }, nullptr));
                break;
            case 2:
                report.add("bare_text_rss", "bare dialog with a label: VmRSS", "MiB",
                           idle([&] { return startBare(true); }, r == 0 ? &bareMaps : nullptr));
                break;
            case 1:
                report.add("program_rss", "program: VmRSS", "MiB",
                           idle([&] { return startProgram(real.root(), emptyPort); },
                                r == 0 ? &programMaps : nullptr));
                break;
            default:
                report.add("other_rss", "BENCH_ALSO_PROGRAM: VmRSS", "MiB",
                           idle([&] { return startProgram(other.root(), emptyPort); }, nullptr));
            }
        }
        // By now the inner loop has run each kind once, so the last value of each series belongs
        // to this repetition whatever the rotation. A program at 60 MiB and a bare dialog at 45
        // give 15 over.
        const auto& p = report.series("program_rss", {}, {}).values;
        const auto& b = report.series("bare_rss", {}, {}).values;
        const auto& t = report.series("bare_text_rss", {}, {}).values;
        report.add("over", "program over the bare dialog (same repetition, goal 5)", "MiB",
                   p.back() - b.back());
        report.add("over_text", "program over the bare dialog with a label", "MiB",
                   p.back() - t.back());
        if (hasOther) {
            const auto& o = report.series("other_rss", {}, {}).values;
            report.add("other_over", "BENCH_ALSO_PROGRAM over the bare dialog", "MiB",
                       o.back() - b.back());
        }
    }
    std::vector<std::pair<qint64, QString>> beyond;
    for (auto it = programMaps.cbegin(); it != programMaps.cend(); ++it) {
        // A mapping that the labelled dialog lacks counts as 0 there, so its whole size is beyond;
        // one that is larger in the dialog gives a negative number and is dropped by the limit
        // below.
        beyond.emplace_back(it.value() - bareMaps.value(it.key()), it.key());
    }
    // Sorting through reverse iterators puts the largest difference first.
    std::sort(beyond.rbegin(), beyond.rend());
    for (const auto& [kib, name] : beyond) {
        if (kib >= 100) {
            report.note(QStringLiteral("beyond the labelled dialog: %1 %2 KiB").arg(name).arg(kib));
        }
    }
}

void Bench::memoryWithHeadset()
{
    report.section(
        "memory_headset", "4c  Memory of the program with a headset (64 MiB package)",
        "The delivered binary, libexec/adb the real adb, one simulated headset ready. Idle: "
        "VmHWM and VmRSS 1.5 s after its window was mapped. Then xdotool windowfocus + key space "
        "(Install has the focus), wait until the simulated headset's packages file lists "
        "com.Vormix.VormixViewer, 1 s more, read again. The package is uninstalled with bare adb "
        "before each repetition, so each is a fresh install. Diagnostic: idle VmRSS of the same "
        "binary started with QT_XCB_GL_INTEGRATION=xcb_glx.");
    const auto installed = [&] {
        // Compares whole lines, so a package whose name merely begins the same way does not count
        // as installed.
        return QString::fromUtf8(readFile(sim.packagesFile())).split('\n').contains(viewer);
    };
    const auto uninstall = [&] {
        // The answer of adb is not looked at, since the package may not be there to remove; the
        // packages file decides whether the state is right.
        mainServer.adb({"-s", sim.serial(), "uninstall", viewer});
        if (installed()) {
            fail("could not uninstall before the memory run");
        }
    };
    for (int r = 0; r < repetitions; ++r) {
        uninstall();
        const Started started = startProgram(real.root(), mainPort);
        StopOnExit program(started.pid);
        sleepMs(1500);
        const ProcMemory idle = readProcMemory(started.pid);
        // Sent only after the idle reading, which therefore holds nothing of the install.
        pressInstall(started.mapped.window);
        const bool done = waitFor(60000, installed);
        sleepMs(1000);
        const ProcMemory after = readProcMemory(started.pid);
        // Stopped here and not at the end of the scope, so that it is gone before the next
        // uninstall and the second program's start on the same server.
        program.stop();
        if (!done) {
            fail("the program's install did not reach the headset");
        }
        // VmHWM is the peak resident size since the process started, so the value after the
        // install also covers start-up and can lie above VmRSS.
        report.add("idle_hwm", "idle: VmHWM", "MiB", static_cast<double>(idle.hwmKiB) / 1024);
        report.add("idle_rss", "idle: VmRSS", "MiB", static_cast<double>(idle.rssKiB) / 1024);
        report.add("idle_anon", "  of it RssAnon (private)", "MiB",
                   static_cast<double>(idle.anonKiB) / 1024);
        report.add("after_hwm", "after install: VmHWM", "MiB",
                   static_cast<double>(after.hwmKiB) / 1024);
        report.add("after_rss", "after install: VmRSS", "MiB",
                   static_cast<double>(after.rssKiB) / 1024);
        report.add("after_file", "  of it RssFile (mapped files, libraries)", "MiB",
                   static_cast<double>(after.fileKiB) / 1024);

        // Removes the package again so that the diagnostic start meets the headset in the same
        // state as the idle reading above.
        uninstall();
        const Started glx =
            startProgram(real.root(), mainPort, QStringList{"QT_XCB_GL_INTEGRATION=xcb_glx"});
        sleepMs(1500);
        const ProcMemory glxIdle = readProcMemory(glx.pid);
        stopProcess(glx.pid);
        report.add("glx_rss", "diagnostic, with GLX integration: idle VmRSS", "MiB",
                   static_cast<double>(glxIdle.rssKiB) / 1024);
    }
}

void Bench::run()
{
    // Read before any work, as the busy share at the end is computed from the difference to these
    // counters.
    const std::vector<double> countersAtStart = cpuCounters();
    QJsonObject facts = machine();
    std::fprintf(stderr, "bench: start-up\n");
    startup();
    std::fprintf(stderr, "bench: memory\n");
    memory();
    memoryWithHeadset();

    facts["load_average_at_end"] = QString::fromUtf8(readFile("/proc/loadavg").trimmed());
    const MachineShare share = machineShareSince(countersAtStart);
    // A negative share means there is no figure; the key is then left out of the JSON.
    if (share.busyPercent >= 0) {
        facts["cpu_busy_percent_during_run"] = share.busyPercent;
    }
    report.setMachine(facts);
    QFile out(outFile);
    // The JSON is written before the table is printed, so a printed result implies that the write
    // was accepted.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(QJsonDocument(report.json()).toJson()) < 0) {
        fail("cannot write " + outFile);
    }
    std::printf("Start-up and memory; %s; commit %s (%s); CPUs %.1f%% busy during the run\n\n%s\n"
                "JSON: %s\n",
                qPrintable(facts["date"].toString()),
                qPrintable(facts["commit"].toString().left(7)),
                qPrintable(facts["product_sources"].toString()),
                facts["cpu_busy_percent_during_run"].toDouble(), qPrintable(report.table()),
                qPrintable(QFileInfo(outFile).absoluteFilePath()));
}

} // namespace

int main(int argc, char** argv)
{
    // Decided before any application object exists: a process may have only one, and the child's
    // steps make their own QApplication. It also keeps the driver's set-up out of the child's
    // first stamp.
    if (argc == 3 && qstrcmp(argv[1], "--startup-child") == 0) {
        return startupChild(argv);
    }
    QCoreApplication app(argc, argv);
    // The Bench is a temporary, so its servers, headset and folders are torn down before the call
    // returns.
    return runBench("bench", [](int repetitions) { Bench(repetitions).run(); });
}
