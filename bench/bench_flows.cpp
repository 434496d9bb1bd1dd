// The benchmark driver: times the program's flows against bare adb, in the rig's world (adb
// servers of its own, simulated headsets, delivered folders), and prints a table and writes JSON.
// bench/run.sh builds it and gives it an X display.
//
//   bench_flows                        the whole run; BENCH_REPS, BENCH_OUT (the JSON file),
//                                      BENCH_STALL_MS (default 12000), BENCH_COMMIT and
//                                      BENCH_TREE_STATE (noted with the machine) set it;
//                                      BENCH_ONLY (install,usb2,uninstall,stall,liveness) picks
//                                      parts
//
// Start-up and memory against a bare dialog are bench_startup's. BENCH_DEBUG=1 also prints every
// click's log lines and, through the shim, its adb runs.
#include "CVormixOculusQuest.h"
#include "adbsession.h"
#include "benchutil.h"
#include "childprocess.h"
#include "headsetrig.h"
#include "installer.h"
#include "latencyprobe.h"
#include "layoutmarks.h"
#include "programstart.h"
#include "removalquestion.h"
#include "report.h"
#include "viewerdata.h"
#include "viewerpackage.h"
#include "xmapwatch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Sought in the simulated headsets' package lists to tell whether an install or an uninstall took
// effect, so it has to be the id that the placeholder package carries.
const QString viewer = QStringLiteral("com.Vormix.VormixViewer");
// The bench's packages are the placeholder viewer, version 1.0, code 1, padded.
const QString installedLine = QStringLiteral(
    "Package installed successfully! The headset lists Vormix VR Viewer 1.0 (version code 1): "
    "find it in the headset's library under Unknown Sources.");
// What the status line adds once it has asked the headset after an Install's verdict.
const QString viewerStatusAfterInstall = QStringLiteral("Vormix VR Viewer 1.0 installed");
// Compared whole with the last line that a click leaves in the log, so a change of the program's
// wording has to be made here too, or the uninstalls are reported as failed.
const QString uninstalledLine = QStringLiteral(
    "Package uninstalled successfully! The viewer's data on the headset was deleted with it.");

QString env(const char* name)
{
    // An unset variable and an empty one both read as empty here, and both are refused.
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) {
        fail(QStringLiteral("%1 is not set; start the benchmark with bench/run.sh").arg(name));
    }
    return value;
}

// ---- the driver ----

QString describe(const std::vector<ShimRun>& runs)
{
    QStringList text;
    for (const ShimRun& run : runs) {
        text << run.arguments.join(' ');
    }
    return text.join(" | ");
}

// What clickOn() learns from one press of a button. Its stamps are set against the start and end
// times in the shim's journal, so both have to come from the same clock.
struct ClickTiming
{
    int64_t clickNs = 0;
    // Moves on with each change of the log, so it ends at the last one. Where the status line is
    // awaited too, the installer's finished() stamps it as well.
    int64_t verdictNs = 0;
    QString verdict;
    // Without the layout marks of the text widget, so that they compare equal to plain texts.
    QStringList lines;         // the click's own lines in the log
    std::vector<ShimRun> runs; // when the folder's adb is the shim
    // When asked for: the status line first naming the viewer after the verdict, or 0.
    int64_t statusNs = 0;
    // Uninstall: when its question was answered Remove.
    int64_t answerNs = 0;
    double ms() const { return nsToMs(verdictNs - clickNs); }
};

// The flow's own runs: a fresh window's start-up queries may start after the click, and the
// status line's query may end before the journal is read.
std::vector<ShimRun> flowRuns(const ClickTiming& click)
{
    // Keeps the order of the journal, on which install() relies when it reads the runs by
    // position. A plain `devices` run stays in, as it is the click's own discovery; `devices -l`
    // and `version` go. A status query that ends 2 ms after the verdict goes too.
    std::vector<ShimRun> flow;
    for (const ShimRun& run : click.runs) {
        if (run.arguments != QStringList{"devices", "-l"} &&
            run.arguments != QStringList{"version"} && run.endNs <= click.verdictNs) {
            flow.push_back(run);
        }
    }
    return flow;
}

// Points this process's adb clients, and so a dialog made in it, at another server while it
// lives; the dialog asks the environment for the server at each run.
class ClientsOn
{
public:
    // Remembers the old value of each variable before it sets the new one, so the destructor can
    // put this process's environment back. A window meant for the other server has to be made and
    // destroyed while this object lives.
    explicit ClientsOn(const AdbServer& server)
    {
        for (const QString& entry : server.environment()) {
            // Splits at the first equals sign, so a value may contain others: NAME=a=b gives NAME
            // and a=b.
            const int equals = entry.indexOf('=');
            const QByteArray name = entry.left(equals).toLocal8Bit();
            // qgetenv() gives a null array for a variable that is not set and an empty, non-null
            // one for a variable set to nothing; the destructor needs that difference.
            saved.append({name, qgetenv(name.constData())});
            qputenv(name.constData(), QFile::encodeName(entry.mid(equals + 1)));
        }
    }
    ~ClientsOn()
    {
        for (const auto& [name, value] : saved) {
            // A variable that was absent is removed again rather than set to an empty text, which
            // a program may read as a setting.
            if (value.isNull()) {
                qunsetenv(name.constData());
            } else {
                qputenv(name.constData(), value);
            }
        }
    }
    // A copy would restore the environment a second time, at a moment of its own.
    ClientsOn(const ClientsOn&) = delete;
    ClientsOn& operator=(const ClientsOn&) = delete;

private:
    QList<QPair<QByteArray, QByteArray>> saved;
};

// About what USB 2 gives a headset.
constexpr quint64 usb2BytesPerSecond = 35'000'000;

// Four adb servers: one with a headset, one with none, one whose headset stalls installs, one
// whose headset takes a package in at USB 2's rate; and five delivered folders of the real
// program: the real adb and a 64 MiB package, the timing shim at libexec/adb and the same
// package, the real adb and a 512 MiB package, the real adb and the small package, and an adb
// that hangs with the small package.
struct World
{
    explicit World(int stallMs);

    // The server that this process's adb clients reach when they are given no other environment:
    // adb() is called for mainSerial without one.
    AdbServer mainServer;
    // No headset is ever connected to this one; its port goes to the program that starts with a
    // hanging adb.
    AdbServer emptyServer{AdbServer::Apart};
    AdbServer stallServer{AdbServer::Apart};
    AdbServer slowServer{AdbServer::Apart};
    SimHeadset mainSim;
    SimHeadset stallSim;
    SimHeadset slowSim;
    // Comes before shimLog, which is initialised with a path inside it. The directory is deleted
    // with this object, and the journal, the 64 MiB package and the hanging script go with it.
    QTemporaryDir scratch;
    QTemporaryDir hugeScratch;
    QString shimLog;
    ProgramFolder real;
    ProgramFolder shim;
    ProgramFolder huge;
    ProgramFolder stall;
    ProgramFolder hang;
};

// Lays everything out before anything is timed, and stops at the first thing that is missing, so
// no part of the benchmark meets a half-built world.
World::World(int stallMs)
    : stallSim({"--install-stall-ms", QString::number(stallMs)}),
      slowSim({"--install-bytes-per-second", QString::number(usb2BytesPerSecond)}),
      shimLog(scratch.filePath("adb-timings"))
{
    const QString program = QStringLiteral(BENCH_PROGRAM);
    const QString bigApk = paddedViewerPackage(scratch.path(), 64);
    const QString hugeApk = paddedViewerPackage(hugeScratch.path(), 512);
    const QString hangingAdb = scratch.filePath("hanging-adb");
    {
        // An adb that answers nothing for as long as the program that started it lives.
        QFile script(hangingAdb);
        // `kill -0` sends no signal, it only asks whether the parent process still exists. The
        // script therefore ends by itself within about a tenth of a second of the program that
        // started it, and no hanging adb is left behind.
        if (!script.open(QIODevice::WriteOnly) ||
            script.write("#!/bin/sh\nwhile kill -0 $PPID 2>/dev/null; do sleep 0.1; done\n") < 0) {
            fail("cannot write " + hangingAdb);
        }
    }
    // A file made through QFile has no execute permission of its own. This comes after the block
    // that closes the script, since Linux refuses to execute a file that is still open for
    // writing.
    QFile::setPermissions(hangingAdb, QFile::permissions(hangingAdb) | QFile::ExeOwner);
    // Evaluated from left to right and left at the first failure, so the packages are known to
    // exist before a folder takes them. The real and the shim folder share the 64 MiB package,
    // which keeps their sides of the install comparable.
    if (bigApk.isEmpty() || !real.placeProgram(program) || !real.placeAdb(realAdb()) ||
        !real.placePackage(bigApk, ProgramFolder::HardLink) || !shim.placeProgram(program) ||
        !shim.placeAdb(QStringLiteral(BENCH_SHIM), ProgramFolder::Copy) ||
        !shim.placePackage(bigApk, ProgramFolder::HardLink) || hugeApk.isEmpty() ||
        !huge.placeProgram(program) || !huge.placeAdb(realAdb()) ||
        !huge.placePackage(hugeApk, ProgramFolder::HardLink) || !stall.placeProgram(program) ||
        !stall.placeAdb(realAdb()) || !stall.placePackage(viewerPackage()) ||
        !hang.placeProgram(program) || !hang.placeAdb(hangingAdb, ProgramFolder::Copy) ||
        !hang.placePackage(viewerPackage())) {
        fail("cannot lay out the delivered folders in " + scratch.path());
    }
    // Asked before the servers connect, so that a headset that did not come up is named as such
    // and not as a failed connection.
    if (!mainSim.isListening() || !stallSim.isListening() || !slowSim.isListening()) {
        fail("a simulated headset did not start");
    }
    // One headset to each server, so the load on one cannot slow a measurement on another, and the
    // headset a window finds is the one the part is about.
    if (!mainServer.connect(mainSim.serial(), "device") ||
        !stallServer.connect(stallSim.serial(), "device") ||
        !slowServer.connect(slowSim.serial(), "device")) {
        fail("an adb server does not list its headset");
    }
    // Where the shim at the shim folder's libexec/adb journals each run.
    qputenv("BENCH_ADB_TIMINGS", QFile::encodeName(shimLog));
}

// Keeps the world, the report and the X connection for all parts. shimCost() comes first, because
// uninstall() subtracts what it finds; the other parts stand on their own and may be left out. A
// part sets its headset's state before each side, so the sides can run in rotating order.
class Bench
{
public:
    explicit Bench(int repetitions);
    void run();

private:
    void machine();
    void shimCost();
    void install();
    void installAtUsb2();
    void uninstall();
    void stalledCpu();
    void liveness();

    std::unique_ptr<CVormixOculusQuest> openWindow(const QString& folder);
    // A click on a fresh window, and one on a window already open.
    ClickTiming click(const QString& folder, const char* button, const QString& expected,
                      const QString& statusAfter = QString());
    ClickTiming clickOn(CVormixOculusQuest& window, const char* button, const QString& expected,
                        const QString& statusAfter = QString());
    TimedRun adb(const QStringList& arguments, const QStringList& environment = {});
    QStringList installed(const QString& packagesFile) const;
    void prepareUninstall();
    void checkUninstalled();
    pid_t startProgram(const QString& folder, const QString& port, MapWatcher::Mapped& mapped,
                       const QStringList& environment = {});

    const int repetitions;
    // stalledCpu() lets 0.5 s pass after the install has opened and then measures for 10 s, so the
    // stall has to last longer than 10.5 s. The default of 12 s leaves 1.5 s for the readings and
    // the check.
    const int stallMs;
    // Declared after stallMs, with which it is built, and before the strings below that are copied
    // out of it: members are initialised in this order.
    World world;
    // The member hides the function of the same name inside the class, so the function is called
    // through the global scope.
    const QString realAdb = ::realAdb();
    const QString self;
    const QString shimLog;
    const QString folderReal;
    const QString folderShim;
    const QString folderHuge;
    const QString folderStall;
    const QString folderHang;
    const QString smallApk;
    const QString mainSerial;
    const QString mainStorage;
    const QString mainPackages;
    const QString mainPort;
    const QString emptyPort;
    const QString stallPort;
    const QString stallSerial;
    const QString stallPackages;
    const QString slowSerial;
    const QString slowPackages;
    const QString outFile;
    // Set by shimCost() and read by uninstall(), which takes it off the rest of a shimmed click
    // once for each adb run.
    double shimCostMs = 0;
    // Read after the world has been laid out, since it is declared after it. Writing the big
    // packages therefore does not count as load during the run.
    std::vector<double> countersAtStart = cpuCounters();
    MapWatcher watcher;
    Report report;
};

// A BENCH_STALL_MS that is not a number reads as 0, that is no stall at all. The output path is
// demanded here, at the start, rather than after an hour's measuring.
Bench::Bench(int reps)
    : repetitions(reps), stallMs(qEnvironmentVariableIsSet("BENCH_STALL_MS")
                                     ? qEnvironmentVariableIntValue("BENCH_STALL_MS")
                                     : 12000),
      world(stallMs), self(QCoreApplication::applicationFilePath()), shimLog(world.shimLog),
      folderReal(world.real.root()), folderShim(world.shim.root()), folderHuge(world.huge.root()),
      folderStall(world.stall.root()), folderHang(world.hang.root()), smallApk(viewerPackage()),
      mainSerial(world.mainSim.serial()), mainStorage(world.mainSim.storage()),
      mainPackages(world.mainSim.packagesFile()),
      mainPort(QString::number(world.mainServer.port())),
      emptyPort(QString::number(world.emptyServer.port())),
      stallPort(QString::number(world.stallServer.port())), stallSerial(world.stallSim.serial()),
      stallPackages(world.stallSim.packagesFile()), slowSerial(world.slowSim.serial()),
      slowPackages(world.slowSim.packagesFile()), outFile(env("BENCH_OUT"))
{
    // Without the connection startProgram() could not see a window appear, so this is settled
    // before the first measurement.
    if (!watcher.isConnected()) {
        fail(QStringLiteral("cannot open the X display for the map watcher"));
    }
    report.setRepetitions(repetitions);
}

// Runs the real adb directly, past any delivered folder, and waits for it to end; with no
// environment given it talks to the server of this process. The exit code is the caller's to
// check, and the untimed uninstalls ignore it on purpose: they fail where the viewer is not there.
TimedRun Bench::adb(const QStringList& arguments, const QStringList& environment)
{
    SpawnOptions options;
    options.environment = environment;
    return runTimed(QStringList{realAdb} + arguments, options);
}

QStringList Bench::installed(const QString& packagesFile) const
{
    // Reads the simulated headset's own file, one package to a line, so a check costs the server
    // no adb run and does not depend on the path being measured.
    return QString::fromUtf8(readFile(packagesFile)).split('\n', Qt::SkipEmptyParts);
}

std::unique_ptr<CVormixOculusQuest> Bench::openWindow(const QString& folder)
{
    if (!enterDeliveredFolder(folder)) {
        fail("cannot enter " + folder);
    }
    auto dialog = std::make_unique<CVormixOculusQuest>();
    // A person clicks a window whose status line has told the headset and its viewer: the
    // window's own start-up queries are over by then.
    bool viewerTold = false;
    QObject::connect(dialog->findChild<Installer*>(), &Installer::viewerAnswered, dialog.get(),
                     [&viewerTold] { viewerTold = true; });
    dialog->show();
    // Ten seconds, in nanoseconds. The loop pumps events itself, since the window lives on this
    // thread and could neither paint nor take in adb's answers otherwise.
    const int64_t deadline = nowNs() + 10'000'000'000;
    while (!(dialog->windowHandle() && dialog->windowHandle()->isExposed() && viewerTold) &&
           nowNs() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (!viewerTold) {
        fail("the window's status line told no viewer within 10 s");
    }
    // Lets the first paint and the constructor's adb run settle before the click.
    for (int i = 0; i < 10; ++i) {
        // Ten rounds with 10 ms of sleep in each, so at least 0.1 s passes.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return dialog;
}

// The window is made for this one click and destroyed on return, so its start-up is outside the
// timing and no answer kept from an earlier click can shorten this one.
ClickTiming Bench::click(const QString& folder, const char* button, const QString& expected,
                         const QString& statusAfter)
{
    const std::unique_ptr<CVormixOculusQuest> dialog = openWindow(folder);
    const ClickTiming timing = clickOn(*dialog, button, expected, statusAfter);
    dialog->hide();
    return timing;
}

// Sets up its stamps, presses the button, waits for the verdict and only then reads the log and
// the journal. It fails where the last line is not the expected one, so a caller can use the times
// without asking whether the flow succeeded. The window may have taken clicks before.
ClickTiming Bench::clickOn(CVormixOculusQuest& window, const char* button, const QString& expected,
                           const QString& statusAfter)
{
    QTextEdit* log = window.findChild<QTextEdit*>(QStringLiteral("logTextEdit"));
    ClickTiming timing;
    // Every connection below ends with this click: the window may take another one.
    QObject thisClick;
    // The last change of the log is the one that counts, so each change overwrites the stamp.
    // thisClick is the context of the connection: it is destroyed at return, and with it the link
    // to the local timing.
    QObject::connect(log->document(), &QTextDocument::contentsChanged, &thisClick,
                     [&timing] { timing.verdictNs = nowNs(); });
    // The log keeps the lines of earlier clicks on this window. With 3 lines before and 7 after,
    // mid(3) below leaves the 4 of this click.
    const int linesBefore = log->toPlainText().split('\n', Qt::SkipEmptyParts).size();
    // The journal only grows, so reading from its present size skips the runs of earlier clicks.
    // On a folder with the real adb nothing is added and the list of runs stays empty.
    const qint64 journalOffset = fileSize(shimLog);
    timing.clickNs = nowNs();
    // Uninstall's question answered Remove, once it is on the window.
    auto* question = window.findChild<RemovalQuestion*>();
    auto* installer = window.findChild<Installer*>();
    // Queued, so the answer is given from the event loop, after the window's direct handlers of
    // the same signal have run and put the question up. The stamp just before the press lets
    // uninstall() separate what follows the answer from the showing of the question.
    QObject::connect(
        installer, &Installer::removalQuestion, &thisClick,
        [question, &timing] {
            timing.answerNs = nowNs();
            question->removeButton()->click();
        },
        Qt::QueuedConnection);
    auto* status = window.findChild<QLabel*>(QStringLiteral("headsetStatusLabel"));
    bool verdictSeen = false;
    if (!statusAfter.isEmpty()) {
        // The status line's first answer after the verdict: the label is set by then, since
        // the window's own connection to the answer was made first. A reinstall shows the same
        // words as before, so the answer is stamped, not a change of the text.
        QObject::connect(installer, &Installer::finished, &thisClick, [&] {
            timing.verdictNs = nowNs();
            verdictSeen = true;
        });
        // Answers that arrive before the verdict belong to an earlier state of the headset, hence
        // verdictSeen. The test for 0 keeps the first fitting answer when more follow.
        QObject::connect(installer, &Installer::viewerAnswered, &thisClick, [&] {
            if (verdictSeen && timing.statusNs == 0 &&
                withoutLayoutMarks(status->text()).contains(statusAfter)) {
                timing.statusNs = nowNs();
            }
        });
    }
    window.findChild<QAbstractButton*>(QString::fromLatin1(button))->click();
    // click() returns once the button's direct handlers have run; the flow itself goes on in the
    // event loop, which this wait has to keep running.
    if (!waitForVerdict(window)) {
        fail(QStringLiteral("%1: no verdict").arg(button));
    }
    if (!statusAfter.isEmpty()) {
        // Up to ten seconds, in slices of 1 ms so that the stamp is not late. Running out of time
        // is no failure here: statusNs stays 0 and install() judges it.
        const int64_t statusDeadline = nowNs() + 10'000'000'000;
        while (timing.statusNs == 0 && nowNs() < statusDeadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    }
    const QStringList lines = log->toPlainText().split('\n', Qt::SkipEmptyParts).mid(linesBefore);
    for (const QString& line : lines) {
        timing.lines << withoutLayoutMarks(line);
    }
    // With no new line the index is -1, for which value() gives an empty text, and the comparison
    // below fails as it should.
    timing.verdict = timing.lines.value(timing.lines.size() - 1);
    if (timing.verdict != expected) {
        fail(QStringLiteral("%1: the log ended with \"%2\", not \"%3\"")
                 .arg(button, lines.join(" | "), expected));
    }
    for (const ShimRun& run : readShimRuns(shimLog, journalOffset)) {
        // The shim writes its line when a run ends. A run that began before the click and ended
        // after it therefore lies past the offset, and only its start time shows that it is not
        // the click's.
        if (run.startNs >= timing.clickNs) {
            timing.runs.push_back(run);
        }
    }
    if (qEnvironmentVariableIsSet("BENCH_DEBUG")) {
        // The times printed for the runs are counted from the click, so they can be laid beside
        // the total in the same line.
        std::fprintf(stderr, "click %s: total %.1f ms, lines %s\n", button, timing.ms(),
                     qPrintable(lines.join(" | ")));
        for (const ShimRun& run : timing.runs) {
            std::fprintf(stderr, "  %8.1f %8.1f %s\n", nsToMs(run.startNs - timing.clickNs),
                         nsToMs(run.endNs - timing.clickNs), qPrintable(run.arguments.join(' ')));
        }
    }
    return timing;
}

void Bench::machine()
{
    QJsonObject facts;
    facts["nproc"] = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    QString model;
    // The file repeats the model for each processor; the first one is enough.
    for (const QByteArray& line : readFile("/proc/cpuinfo").split('\n')) {
        if (line.startsWith("model name")) {
            model = QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
            break;
        }
    }
    facts["cpu_model"] = model;
    facts["date"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    utsname u{};
    uname(&u);
    facts["kernel"] = QStringLiteral("%1 %2").arg(u.sysname, u.release);
    // The first line begins with "MemTotal:", nine characters long, so mid(9) leaves the amount
    // with its unit.
    facts["memory_total"] =
        QString::fromUtf8(readFile("/proc/meminfo").split('\n').value(0).mid(9).trimmed());
    facts["load_average_at_start"] = QString::fromUtf8(readFile("/proc/loadavg").trimmed());
    facts["qt"] = QString::fromLatin1(qVersion());
    // The second line of what `adb version` prints, or an empty text if there is none.
    facts["adb"] = QString::fromUtf8(adb({"version"}).out.split('\n').value(1).trimmed());
    facts["build_type"] = QStringLiteral(BENCH_BUILD_TYPE);
    facts["commit"] = qEnvironmentVariable("BENCH_COMMIT");
    facts["product_sources"] = qEnvironmentVariable("BENCH_TREE_STATE");
    facts["display"] =
        qEnvironmentVariable("DISPLAY") + " (Xvfb), platform " + QGuiApplication::platformName();
    report.setMachine(facts);
}

// Measures the same small command along each path in turn within a round, so a busy moment of the
// machine touches them alike. The first loop has to run before openWindow(), because the point of
// the second is how starting a process changes once a window has been shown.
void Bench::shimCost()
{
    report.section(
        "spawn", "0  Cost of one adb run: the timing shim, QProcess, ChildProcess",
        "posix_spawn+waitpid of `adb version` directly and through the shim (which itself "
        "posix_spawns the real adb and appends a line), QProcess start+waitForFinished of it, "
        "and ChildProcess start+waitForFinished of it as the program runs adb (vfork+execve); "
        "20 interleaved rounds after 3 warm-up rounds, first before "
        "this driver has shown any window, then again (direct, QProcess, ChildProcess) while a "
        "dialog is "
        "shown, i.e. after Qt loaded its GLX integration, as in the program at a click. The "
        "shim's cost is what it adds to every adb run in the 'program, shimmed' rows.");
    const QString shim = folderShim + "/libexec/adb";
    const auto viaQProcess = [&] {
        QProcess process;
        const int64_t start = nowNs();
        process.start(realAdb, {"version"}, QIODevice::ReadWrite);
        // No time limit. The clock is read before start(), so creating the process is part of the
        // value, as it is in the directly spawned runs.
        process.waitForFinished(-1);
        return nsToMs(nowNs() - start);
    };
    const auto viaChildProcess = [&](const QStringList& arguments) {
        ChildProcess process;
        const int64_t start = nowNs();
        process.start(realAdb, arguments, QIODevice::ReadWrite);
        process.waitForFinished(-1);
        return nsToMs(nowNs() - start);
    };
    for (int i = 0; i < 23; ++i) {
        const TimedRun direct = adb({"version"});
        const TimedRun shimmed = runTimed({shim, "version"});
        const double qprocess = viaQProcess();
        const double child = viaChildProcess({"version"});
        // The shim has to be invisible apart from its time. If it changed the output, the shimmed
        // rows would describe another program than the unshimmed ones.
        if (direct.exitCode != 0 || shimmed.exitCode != 0 || direct.out != shimmed.out) {
            fail("the shim does not pass adb version through unchanged");
        }
        // Rounds 0 to 2 warm the caches and are dropped, which leaves 20 of the 23.
        if (i >= 3) {
            report.add("direct", "adb version, direct", "ms", direct.ms());
            report.add("shimmed", "adb version, through the shim", "ms", shimmed.ms());
            report.add("qprocess", "adb version, QProcess, no window yet", "ms", qprocess);
            report.add("childprocess", "adb version, ChildProcess, no window yet", "ms", child);
            // Taken within the pair rather than between two medians: 4.0 ms shimmed and 2.5 ms
            // direct in one round give 1.5 ms, whatever the other rounds did.
            report.add("cost", "shim cost per run (shimmed - direct, same pair)", "ms",
                       shimmed.ms() - direct.ms());
        }
    }
    // The median, so a single slow round does not distort what uninstall() subtracts for each run.
    // series() is asked by key here; label and unit were given by add().
    shimCostMs = summarize(report.series("cost", {}, {}).values).median;

    const std::unique_ptr<CVormixOculusQuest> dialog = openWindow(folderReal);
    // A question to the headset as the program starts it (QProcess, its input a pipe) and with
    // its input at /dev/null, as the bare runs have it.
    const QStringList echo{"-s", mainSerial, "shell", "echo", "x"};
    const auto shellViaQProcess = [&](bool nullInput) {
        QProcess process;
        if (nullInput) {
            process.setStandardInputFile(QProcess::nullDevice());
        }
        const int64_t start = nowNs();
        // With its input redirected from a file there is nothing for the parent to write, so the
        // process is opened for reading only; otherwise its input is a pipe that stays open while
        // it runs.
        process.start(realAdb, echo, nullInput ? QIODevice::ReadOnly : QIODevice::ReadWrite);
        process.waitForFinished(-1);
        return nsToMs(nowNs() - start);
    };
    for (int i = 0; i < 23; ++i) {
        const TimedRun direct = adb({"version"});
        const double qprocess = viaQProcess();
        const double child = viaChildProcess({"version"});
        const TimedRun shell = adb(echo);
        const double shellPiped = shellViaQProcess(false);
        const double shellNull = shellViaQProcess(true);
        const double shellChild = viaChildProcess(echo);
        if (i >= 3) {
            report.add("direct_shown", "adb version, direct, dialog shown", "ms", direct.ms());
            report.add("qprocess_shown", "adb version, QProcess, dialog shown", "ms", qprocess);
            report.add("childprocess_shown", "adb version, ChildProcess, dialog shown", "ms",
                       child);
            report.add("shell_direct", "adb shell echo, direct (input /dev/null)", "ms",
                       shell.ms());
            report.add("shell_piped", "adb shell echo, QProcess, its input a pipe", "ms",
                       shellPiped);
            report.add("shell_null", "adb shell echo, QProcess, its input /dev/null", "ms",
                       shellNull);
            report.add("shell_child", "adb shell echo, ChildProcess (input /dev/null)", "ms",
                       shellChild);
        }
    }
    report.note(QStringLiteral("driver VmRSS with the dialog shown: %1 MiB")
                    .arg(static_cast<double>(readProcMemory(getpid()).rssKiB) / 1024, 0, 'f', 1));
}

// Bare adb, the program and the shimmed program install the same package on the same headset. The
// first two give the overhead; the third splits a click into parts by its journal, and its total
// is kept apart because the shim adds its own time.
void Bench::install()
{
    report.section(
        "install", "1  Install of a 64 MiB package (one headset, adb server running)",
        "Bare: posix_spawn to waitpid of `adb -s SERIAL install -r APK` with the program's own "
        "argument list. Program: the real dialog in this process (xcb on Xvfb), fresh per "
        "click, cwd at the delivered folder's bin/; from QAbstractButton::click() to the "
        "QTextDocument change that wrote the verdict line. 'Shimmed' is the same with the timing "
        "shim at libexec/adb: its journal gives each adb run's start and end, so discovery = the "
        "two `devices` runs, install run = the `install` run, poll latency = verdict - end of "
        "the install run, rest = total - those. The three sides run in rotating order in each "
        "repetition, after one unmeasured warm-up of each; before each side the viewer is "
        "removed, untimed, so that every install sends the package.");
    const QString apk = QFileInfo(folderReal + "/Resources/VormixVRViewer.apk").absoluteFilePath();
    const QStringList bareArguments = installArguments(mainSerial, apk);
    const auto bare = [&] {
        const TimedRun run = adb(bareArguments);
        // adb's exit status and its word Success are both needed, so that a failed run does not
        // count as a quick install.
        if (run.exitCode != 0 || !run.out.contains("Success")) {
            fail("bare install failed: " + QString::fromUtf8(run.out + run.err));
        }
        return run.ms();
    };
    bare();
    click(folderReal, "installPushButton", installedLine);
    click(folderShim, "installPushButton", installedLine);

    for (int r = 0; r < repetitions; ++r) {
        for (int k = 0; k < 3; ++k) {
            // Untimed: a headset that held this very package would be sent nothing.
            adb(uninstallArguments(mainSerial));
            // Shifts the order by one in each repetition: bare, program, shimmed; then program,
            // shimmed, bare. No side keeps the place after the same neighbour's warm caches at the
            // start of a round.
            switch ((r + k) % 3) {
            case 0:
                report.add("bare", "bare adb install -r", "ms", bare());
                break;
            case 1:
                report.add("program", "program: Install click to verdict", "ms",
                           click(folderReal, "installPushButton", installedLine).ms());
                break;
            default: {
                // The one side that also waits for the status line. The wait comes after the
                // verdict, so it does not lengthen the total reported from this click.
                const ClickTiming t =
                    click(folderShim, "installPushButton", installedLine, viewerStatusAfterInstall);
                const std::vector<ShimRun> all = flowRuns(t);
                // A listing that the tracking already held is not asked of adb; the questions'
                // shell goes where the status line's answers are too old or say stop.
                double discovery = 0;
                std::vector<ShimRun> runs;
                for (const ShimRun& run : all) {
                    // Listings are summed and set aside, so that what remains has a fixed order:
                    // the questions' shell if there was one, the install, the check.
                    if (run.arguments == QStringList{"devices"}) {
                        discovery += run.ms();
                    } else {
                        runs.push_back(run);
                    }
                }
                // A run for a headset reads -s, SERIAL, command, first word, so the command is at
                // index 2 and the word at 3. value() gives an empty text past the end, and the
                // test on i covers a list that is too short.
                const auto shell = [&runs](size_t i, const char* word) {
                    return i < runs.size() && runs[i].arguments.value(2) == "shell" &&
                           runs[i].arguments.value(3) == QLatin1String(word);
                };
                // 1 where the click asked the headset its questions first and 0 where it did not,
                // which makes it both the index of the install run and the number of question
                // runs. The text has to equal the program's command exactly, or the flow is
                // rejected below.
                const size_t at = shell(0, "dumpsys package com.Vormix.VormixViewer; echo "
                                           "vormix-part-end-1 $?; getprop ro.build.version.sdk; "
                                           "echo vormix-part-end-2 $?; df -k /data; echo "
                                           "vormix-part-end-3 $?; pm path "
                                           "com.Vormix.VormixViewer; echo vormix-part-end-4 $?")
                                      ? 1
                                      : 0;
                // The status line's own query may follow the verdict; it is not the flow's.
                if (runs.size() < at + 2 || runs[at].arguments.value(2) != "install" ||
                    !shell(at + 1, "dumpsys")) {
                    fail("the install flow's adb runs are not the questions' one shell (or "
                         "none), install, dumpsys: " +
                         describe(all));
                }
                // References into runs, which is not changed after this point.
                const ShimRun& installRun = runs[at];
                const ShimRun& checkRun = runs[at + 1];
                // What the questions and the check add: from the click, or the last listing's
                // end, to the install's start, and from the check's start to the verdict.
                int64_t beforeInstall = t.clickNs;
                // Ends with the end of the last listing, or stays at the click if there was none.
                // With a listing from 5 to 20 ms after the click and the install starting at 90
                // ms, the questions get 70 ms; without the listing they would get 90.
                for (const ShimRun& run : all) {
                    if (run.arguments == QStringList{"devices"}) {
                        beforeInstall = run.endNs;
                    }
                }
                const double questions = nsToMs(installRun.startNs - beforeInstall);
                const double check = nsToMs(t.verdictNs - checkRun.startNs);
                // How long the program took to notice that adb had ended and to start the next
                // run.
                const double poll = nsToMs(checkRun.startNs - installRun.endNs);
                // Whatever was not put into runs is a listing: 5 runs in all with 3 left over
                // means 2 listings.
                report.add("shim_listings", "  adb devices runs of the click", "count",
                           double(all.size() - runs.size()));
                report.add("shim_question_runs", "  the questions' shell runs of the click",
                           "count", double(at));
                report.add("shim_total", "program, shimmed: click to verdict", "ms", t.ms());
                report.add("shim_discovery", "  part: discovery, the adb devices runs", "ms",
                           discovery);
                report.add("shim_questions",
                           "  part: questions before the transfer (to the install's start)", "ms",
                           questions);
                report.add("shim_install", "  part: the install run", "ms", installRun.ms());
                report.add("shim_poll", "  part: poll latency (check start - install end)", "ms",
                           poll);
                report.add("shim_check", "  part: check after Success (verdict - check start)",
                           "ms", check);
                // The two steps that a bare install does not have, judged together against one
                // goal.
                report.add("shim_new_steps", "  new steps: questions + check (goal <= 150)", "ms",
                           questions + check);
                // What no part accounts for. Say a listing runs from 5 to 20 ms, the install from
                // 90 to 1100, the check starts at 1103 and the verdict falls at 1150: the parts
                // are 15, 70, 1010, 3 and 47 ms, and the rest is 5 ms, the gap between the click
                // and the listing.
                report.add("shim_rest", "  part: rest (spawns, gaps, log lines)", "ms",
                           t.ms() - discovery - questions - installRun.ms() - poll - check);
                if (t.statusNs > 0) {
                    report.add("status_after_verdict",
                               "status line names the new version, after the verdict (goal <= "
                               "1000)",
                               "ms", nsToMs(t.statusNs - t.verdictNs));
                } else {
                    fail("the status line did not name the installed viewer within 10 s");
                }
            }
            }
        }
        // The per-repetition differences are only meaningful once all three sides ran.
    }
    {
        // A repetition adds one value to each of the two series, so equal positions belong to the
        // same repetition although the sides ran in a different order.
        const std::vector<double> p = report.series("program", {}, {}).values;
        const std::vector<double> b = report.series("bare", {}, {}).values;
        std::vector<double> overhead;
        for (size_t i = 0; i < p.size() && i < b.size(); ++i) {
            // Differences of pairs rather than of medians: 1950 ms and 1920 ms in the same
            // repetition give 30 ms. They can be negative when the bare run was the unlucky one.
            overhead.push_back(p[i] - b[i]);
        }
        for (double v : overhead) {
            report.add("overhead", "program overhead (program - bare, same repetition)", "ms", v);
        }
    }
    report.ratio("ratio", "ratio program / bare (per repetition)", "program", "bare");
    report.note(QStringLiteral("package: %1 bytes")
                    .arg(QFileInfo(folderReal + "/Resources/VormixVRViewer.apk").size()));
}

void Bench::installAtUsb2()
{
    report.section(
        "usb2", "1b  Install at about USB 2's rate: 64 MiB and 512 MiB",
        QStringLiteral(
            "Bare and program as in 1, on a simulated headset that takes a package in at %1 MB/s, "
            "on an adb server of its own: the 64 MiB package of 1, and one of 512 MiB. Before "
            "each side the viewer is removed, untimed, so that every install sends the package. "
            "Bare and program alternate in rotating order, after one unmeasured warm-up of each. "
            "With 512 MiB the program's window then takes two more Install clicks: one at once, "
            "while the window still computes the shipped package's SHA-256 that it began after "
            "the verdict, and one after it (the digest known); the headset holds the very "
            "package, so nothing is sent. The first click's check after read the headset's "
            "update time, which has not changed since, and the package beside the program is "
            "still the file sent: neither asks the headset's sha256sum (counted from what the "
            "headset served) nor waits for the shipped package's digest, only for its questions "
            "and the check.")
            .arg(static_cast<double>(usb2BytesPerSecond) / 1e6));
    // Holds to the end of the function, so the adb() calls without an environment and the windows
    // opened below all go to the slow headset's server.
    const ClientsOn slow(world.slowServer);
    // Looked for among the lines of a repeated click. The last line of such a click is still
    // installedLine, so the verdict alone could not show that nothing was sent.
    const QString sentLine =
        QStringLiteral("The headset already holds this very package (Vormix VR Viewer 1.0 "
                       "(version code 1)), so nothing was sent.");
    for (const int mebibytes : {64, 512}) {
        const QString folder = mebibytes == 64 ? folderReal : folderHuge;
        const QString size = QString::number(mebibytes);
        const QStringList bareArguments = installArguments(
            slowSerial, QFileInfo(folder + "/Resources/VormixVRViewer.apk").absoluteFilePath());
        // Removes the viewer itself, before the timed run, so its callers need not; the value
        // returned covers the install alone.
        const auto bare = [&] {
            adb(uninstallArguments(slowSerial));
            const TimedRun run = adb(bareArguments);
            if (run.exitCode != 0 || !run.out.contains("Success")) {
                fail("bare install failed: " + QString::fromUtf8(run.out + run.err));
            }
            return run.ms();
        };
        // The results of one window. The three later fields stay 0 for a window that took one
        // click, and are not reported then.
        struct Clicks
        {
            double first = 0;
            double again = 0;
            double againAtOnce = 0;
            int againDigests = 0;
        };
        // With again set, the same window takes two more clicks. It has to be the same one, since
        // what it remembers of the first install is what these clicks are meant to show.
        const auto program = [&](bool again) {
            adb(uninstallArguments(slowSerial));
            const std::unique_ptr<CVormixOculusQuest> dialog = openWindow(folder);
            Clicks clicks;
            clicks.first = clickOn(*dialog, "installPushButton", installedLine).ms();
            if (again) {
                const auto digests = [this] {
                    // Counts in everything the headset has served so far, so a single value means
                    // little: the difference across the two repeated clicks is what is reported.
                    return world.slowSim.services().join('\n').count(QLatin1String("sha256sum"));
                };
                const int digestsBefore = digests();
                // Follows the first click without a pause, to catch the window while it still
                // works on the digest; the next one comes after this click has ended.
                const ClickTiming atOnce = clickOn(*dialog, "installPushButton", installedLine);
                const ClickTiming later = clickOn(*dialog, "installPushButton", installedLine);
                clicks.againDigests = digests() - digestsBefore;
                if (!atOnce.lines.contains(sentLine) || !later.lines.contains(sentLine)) {
                    fail("an Install of the package the headset holds sent it again: " +
                         atOnce.lines.join(" | ") + " / " + later.lines.join(" | "));
                }
                clicks.againAtOnce = atOnce.ms();
                clicks.again = later.ms();
            }
            dialog->hide();
            return clicks;
        };
        bare();
        program(false);
        // In the table's order.
        report.series("bare_" + size, size + " MiB: bare adb install -r", "ms");
        report.series("program_" + size, size + " MiB: program, Install click to verdict", "ms");
        for (int r = 0; r < repetitions; ++r) {
            for (int k = 0; k < 2; ++k) {
                // Even sums are bare runs: repetition 0 goes bare then program, repetition 1
                // program then bare.
                if ((r + k) % 2 == 0) {
                    report.add("bare_" + size, {}, {}, bare());
                    continue;
                }
                // Repeated clicks are made with the big package alone, where computing a digest or
                // sending again would stand out most.
                const Clicks clicks = program(mebibytes == 512);
                report.add("program_" + size, {}, {}, clicks.first);
                if (mebibytes == 512) {
                    report.add("again_at_once_" + size,
                               "  program: Install again at once, the same window (nothing sent)",
                               "ms", clicks.againAtOnce);
                    report.add("again_" + size,
                               "  program: Install again, the digest known (nothing sent)", "ms",
                               clicks.again);
                    report.add("again_headset_digests_" + size,
                               "  the headset's sha256sum runs in those two clicks", "runs",
                               clicks.againDigests);
                }
            }
        }
        report.ratio("ratio_" + size, size + " MiB: ratio program / bare (per repetition)",
                     "program_" + size, "bare_" + size);
        if (mebibytes == 512) {
            report.ratio("again_ratio_" + size,
                         "  Install again, the digest known / the first (goal <= 0.10)",
                         "again_" + size, "program_" + size);
        }
    }
    // 67,108,864 bytes take about 1917 ms and 536,870,912 bytes about 15339 ms at 35,000,000 B/s.
    // The shifts are done in int, which holds 512 << 20 but not 2048 << 20.
    report.note(QStringLiteral("the headset's rate alone gives %1 ms for 64 MiB and %2 ms for "
                               "512 MiB")
                    .arg(double(64 << 20) / double(usb2BytesPerSecond) * 1000, 0, 'f', 0)
                    .arg(double(512 << 20) / double(usb2BytesPerSecond) * 1000, 0, 'f', 0));
}

// Puts the headset into the state that an uninstall is measured from, past the program and
// untimed. The data files are made directly in the simulated storage, which is quicker than
// pushing them and leaves the adb server alone.
void Bench::prepareUninstall()
{
    const TimedRun run = adb({"-s", mainSerial, "install", "-r", smallApk});
    if (run.exitCode != 0 || !installed(mainPackages).contains(viewer)) {
        fail("could not reinstall the package before an uninstall: " +
             QString::fromUtf8(run.out + run.err));
    }
    for (const QString& path : viewerData) {
        const QString full = mainStorage + '/' + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        // write() returns the number of bytes taken, which is 4 for this text; anything else means
        // that the file is not as the uninstall should find it.
        if (!file.open(QIODevice::WriteOnly) || file.write("data") != 4) {
            fail("cannot create " + full);
        }
    }
}

void Bench::checkUninstalled()
{
    if (installed(mainPackages).contains(viewer)) {
        fail("the package is still installed after an uninstall");
    }
    // Looks for the roots and not for the single files, so an empty folder left behind counts as
    // data not removed.
    for (const QString& root : viewerDataRoots) {
        if (QFileInfo::exists(mainStorage + '/' + root)) {
            fail(root + " is still there after an uninstall");
        }
    }
}

// Measures the same three sides as install(), but a click now stops at a question, which clickOn()
// answers. The time from the answer is therefore reported beside the whole, and it is the fairer
// one to set against bare adb, which asks nothing.
void Bench::uninstall()
{
    report.section(
        "uninstall", "2  Uninstall with the five data paths present",
        "Before each side: the placeholder package reinstalled with bare adb and the six data "
        "files (in the five paths) created in the simulated storage; after it, both checked "
        "gone. Bare: `adb -s S shell rm -r <5 paths>` then `adb -s S uninstall "
        "com.Vormix.VormixViewer` (the program's argument lists, the storage root /sdcard "
        "known), from the first spawn to the second waitpid. Program and shimmed as for "
        "Install; the shim's journal splits the click into discovery (the devices runs, none where "
        "the tracking holds the listing), the two "
        "queries (pm list packages, echo $EXTERNAL_STORAGE), the rm run, the uninstall run and "
        "the poll latency. Rotating order, one unmeasured warm-up of each side.");
    // total runs from the start of the first command to the end of the second, so it also holds
    // the short gap between them and is not quite rm plus uninstall.
    struct Bare
    {
        double total;
        double rm;
        double uninstall;
    };
    const auto bare = [&] {
        // The storage root is passed in ready-made, so bare adb is spared the query with which the
        // program finds it; that query shows up in the program's overhead.
        const TimedRun rm = adb(cleanupArguments(mainSerial, "/sdcard"));
        const TimedRun un = adb(uninstallArguments(mainSerial));
        if (rm.exitCode != 0 || un.exitCode != 0 || !un.out.contains("Success")) {
            fail("bare uninstall failed: " + QString::fromUtf8(rm.err + un.out + un.err));
        }
        return Bare{nsToMs(un.endNs - rm.startNs), rm.ms(), un.ms()};
    };
    // The unmeasured round: bare, program, shimmed. It is prepared and checked like the measured
    // ones, so a flow that does not work is found before any value is taken.
    for (int side = 0; side < 3; ++side) {
        prepareUninstall();
        if (side == 0) {
            bare();
        } else {
            click(side == 1 ? folderReal : folderShim, "uninstallPushButton", uninstalledLine);
        }
        checkUninstalled();
    }

    for (int r = 0; r < repetitions; ++r) {
        for (int k = 0; k < 3; ++k) {
            // Done before every side, as the side before it has removed the package and the data.
            prepareUninstall();
            switch ((r + k) % 3) {
            case 0: {
                const Bare b = bare();
                report.add("bare", "bare adb shell rm -r + adb uninstall", "ms", b.total);
                report.add("bare_rm", "  bare: the rm -r run", "ms", b.rm);
                report.add("bare_uninstall", "  bare: the uninstall run", "ms", b.uninstall);
                break;
            }
            case 1: {
                const ClickTiming t = click(folderReal, "uninstallPushButton", uninstalledLine);
                report.add("program", "program: Uninstall click to verdict", "ms", t.ms());
                // What follows the person's answer; the question's own showing comes before it.
                report.add("program_answered", "  of it: the answer Remove to the verdict", "ms",
                           nsToMs(t.verdictNs - t.answerNs));
                break;
            }
            default: {
                const ClickTiming t = click(folderShim, "uninstallPushButton", uninstalledLine);
                const std::vector<ShimRun> runs = flowRuns(t);
                double discovery = 0;
                double queries = 0;
                // -1 stands for no rm run seen, since 0 could be a measured time.
                double rm = -1;
                // Points into runs, which stays unchanged while the pointer is in use. Were there
                // several uninstall runs, the last would be taken.
                const ShimRun* last = nullptr;
                for (const ShimRun& run : runs) {
                    // The runs are recognised by their arguments rather than by position, because
                    // listings and queries may be fewer: -s, SERIAL, shell, then the first word of
                    // the command.
                    const QStringList& a = run.arguments;
                    if (a == QStringList{"devices"}) {
                        discovery += run.ms();
                    } else if (a.value(2) == "shell" && a.value(3).startsWith("pm list")) {
                        queries += run.ms();
                    } else if (a.value(2) == "shell" && a.value(3) == "rm") {
                        rm = run.ms();
                    } else if (a.value(2) == "uninstall") {
                        last = &run;
                    }
                }
                // A listing that the tracking already held is not asked of adb.
                if (rm < 0 || !last) {
                    fail("the uninstall flow's adb runs lack the rm or the uninstall run: " +
                         describe(t.runs));
                }
                report.add("shim_runs", "  adb runs of the click", "count", double(runs.size()));
                // From the end of the uninstall run to the verdict, so it includes whatever the
                // program still does before it writes the line.
                const double poll = nsToMs(t.verdictNs - last->endNs);
                report.add("shim_total", "program, shimmed: click to verdict", "ms", t.ms());
                report.add("shim_discovery", "  part: discovery, the adb devices runs", "ms",
                           discovery);
                report.add("shim_queries", "  part: pm list packages + echo $EXTERNAL_STORAGE",
                           "ms", queries);
                report.add("shim_rm", "  part: the rm -r run", "ms", rm);
                report.add("shim_uninstall", "  part: the uninstall run", "ms", last->ms());
                report.add("shim_poll", "  part: poll latency (verdict - uninstall end)", "ms",
                           poll);
                // Also contains the time in which the question was shown and answered, as no adb
                // run covers it.
                const double rest = t.ms() - discovery - queries - rm - last->ms() - poll;
                report.add("shim_rest", "  part: rest (spawns, gaps, log lines)", "ms", rest);
                // A derived value: a rest of 20 ms with 5 runs at a shim cost of 1.5 ms each
                // leaves 12.5 ms. It relies on shimCost() having run before.
                report.add("shim_rest_net", "  rest less the shim's cost of each run (derived)",
                           "ms", rest - double(runs.size()) * shimCostMs);
            }
            }
            // Repeated after each side, outside the timing. It also guards the next side, which
            // starts from a headset known to be empty.
            checkUninstalled();
        }
    }
    const std::vector<double> p = report.series("program", {}, {}).values;
    const std::vector<double> b = report.series("bare", {}, {}).values;
    // Pairs the values by repetition; the shorter length bounds the loop.
    for (size_t i = 0; i < p.size() && i < b.size(); ++i) {
        report.add("overhead", "program overhead (program - bare, same repetition)", "ms",
                   p[i] - b[i]);
    }
    report.ratio("ratio", "ratio program / bare (per repetition)", "program", "bare");
    report.ratio("ratio_answered", "ratio answer-to-verdict / bare (per repetition)",
                 "program_answered", "bare");
}

// Starts the delivered binary as a process of its own and returns once its window is mapped. The
// caller owns the process and has to stop it; where no window comes, it is stopped here.
// mapped.atNs leaves this method as a duration, not as a point in time.
pid_t Bench::startProgram(const QString& folder, const QString& port, MapWatcher::Mapped& mapped,
                          const QStringList& environment)
{
    SpawnOptions options;
    options.environment = QStringList{"ANDROID_ADB_SERVER_PORT=" + port} + environment;
    // The benchmark's own choice of Qt platform must not reach the program, which has to open a
    // real X window for the watcher to see.
    options.unset = QStringList{"QT_QPA_PLATFORM"};
    PreparedSpawn spawn({folder + "/bin/VormixOculusQuest"}, options);
    // Throws away what the watcher still holds from earlier windows, so that an old event is not
    // taken for the new program's. It is done before the clock starts.
    watcher.drain();
    const int64_t start = nowNs();
    const pid_t pid = spawn.start();
    mapped = watcher.waitForMap(pid, 30000);
    if (mapped.window == 0) {
        stopProcess(pid);
        fail("the program's window was not mapped");
    }
    // Turned from a clock reading into the time since the spawn, which liveness() reports as it
    // is.
    mapped.atNs -= start;
    return pid;
}

// Reads the counters twice while nothing should be happening, so the differences show what waiting
// costs the program. The install has to be under way before the first reading and still pending
// after the second; both are checked, since otherwise real work would be counted as idling.
void Bench::stalledCpu()
{
    report.section(
        "cpu", "4b  CPU of the real binary while an install is stalled",
        QStringLiteral(
            "The delivered binary (placeholder package) against a headset started with "
            "--install-stall-ms %1 on an adb server of its own. Install is pressed with "
            "xdotool; once the headset prints \"open exec:cmd package 'install'\" the driver "
            "waits 0.5 s (the small package's stream is sent by then), then reads "
            "/proc/PID/stat (utime+stime, %2 Hz ticks) and the sum of "
            "/proc/PID/task/*/schedstat (run time, ns) and of the threads' context switches, "
            "sleeps 10 s and reads again. The program's adb child is read the same way. "
            "Checked: the install was still pending at the end of the window.")
            .arg(stallMs)
            .arg(clockTicksPerSecond()));
    const QStringList onStall{"ANDROID_ADB_SERVER_PORT=" + stallPort};
    // Turns clock ticks into milliseconds: at 100 ticks a second one tick is 10 ms, which is also
    // the finest step this counter can show. The schedstat value beside it is in nanoseconds.
    const double tick = 1000.0 / static_cast<double>(clockTicksPerSecond());
    QString childName;
    for (int r = 0; r < repetitions; ++r) {
        // The server is named explicitly because this process's clients otherwise go to the main
        // one.
        adb(uninstallArguments(stallSerial), onStall);
        if (installed(stallPackages).contains(viewer)) {
            fail("could not uninstall before the stalled run");
        }
        // The list of services keeps growing over the repetitions. Skipping the entries there are
        // now keeps an earlier repetition's install from being taken for this one.
        const int servicesBefore = world.stallSim.services().size();
        MapWatcher::Mapped mapped;
        const pid_t pid = startProgram(folderStall, stallPort, mapped);
        StopOnExit program(pid);
        // Gives the new window half a second before the key or button press is sent to it from
        // outside.
        sleepMs(500);
        pressInstall(mapped.window);
        const bool opened = waitFor(20000, [&] {
            return world.stallSim.services()
                .mid(servicesBefore)
                .join('\n')
                .contains("open exec:cmd package 'install'");
        });
        if (!opened) {
            fail("the stalled install did not start");
        }
        sleepMs(500);
        const ProcCpu a = readProcCpu(pid);
        // The child is picked from the first reading, and the second reading below uses the same
        // pid, so both look at one process. Without a child an empty record stands in, whose empty
        // name is tested later.
        const ProcCpu childA = a.children.isEmpty() ? ProcCpu{} : readProcCpu(a.children[0]);
        const int64_t from = nowNs();
        sleepMs(10000);
        const ProcCpu b = readProcCpu(pid);
        const ProcCpu childB = a.children.isEmpty() ? ProcCpu{} : readProcCpu(a.children[0]);
        const int64_t to = nowNs();
        // Noted right after the window closes and judged after the program has been stopped, so a
        // failed check does not leave the install running.
        const bool pending = !installed(stallPackages).contains(viewer);
        // Lets the stalled install finish, so that the next repetition's uninstall does not run
        // into it.
        waitFor(20000, [&] { return installed(stallPackages).contains(viewer); });
        sleepMs(700);
        program.stop();
        if (!pending) {
            fail("the stalled install ended inside the measuring window");
        }
        report.add("window", "measuring window", "ms", nsToMs(to - from));
        // The counters are totals since the process started, so the difference is what the window
        // cost.
        report.add("ticks", "program: utime+stime in the window", "ms",
                   static_cast<double>(b.ticks - a.ticks) * tick);
        report.add("run", "program: run time of all threads (schedstat)", "ms",
                   static_cast<double>(b.runNs - a.runNs) / 1e6);
        report.add("switches", "program: context switches of all threads", "count",
                   static_cast<double>(b.switches - a.switches));
        // Reported only where a child was there and has the same name at both readings; otherwise
        // the two counters would not belong together.
        if (!childA.name.isEmpty() && childA.name == childB.name) {
            childName = childA.name;
            report.add("child_run", "its adb child: run time (schedstat)", "ms",
                       static_cast<double>(childB.runNs - childA.runNs) / 1e6);
            report.add("child_switches", "its adb child: context switches", "count",
                       static_cast<double>(childB.switches - childA.switches));
        }
    }
    report.note(QStringLiteral("package: %1 bytes")
                    .arg(QFileInfo(folderStall + "/Resources/VormixVRViewer.apk").size()));
    report.note(childName.isEmpty()
                    ? QStringLiteral("no adb child was found in the window")
                    : "the child read is the program's child \"" + childName + "\"");
}

// Three situations in each repetition: a slow install in a window of this process, a window of
// this process whose adb gives no answer, and the delivered binary started on that same adb. The
// first two are sampled by the probe, the third is timed to its mapped window.
void Bench::liveness()
{
    report.section(
        "live", "5  Input latency while adb works, and start-up while adb hangs",
        "Input latency: a thread of the driver posts a time-stamped event to the dialog every "
        "millisecond (QCoreApplication::postEvent) and the dialog's thread stamps it when its "
        "event filter sees it; latency = handled - posted, every sample a value, so max is the "
        "worst event. During a discovery, the questions before the transfer and the transfer: "
        "the samples posted inside the `devices` runs, the questions' one `shell` run and the "
        "`install` run of an Install click on the shim folder (64 MiB package) with the headset "
        "of 1b (about USB 2's rate), the viewer removed before, from the shim's journal. While "
        "adb hangs: a dialog on a "
        "folder whose libexec/adb never answers, shown, its start-up listing hanging, samples "
        "over 1 s, with an Install click 0.5 s in (the click waits for the listing); then the "
        "run is aborted. Start-up: the delivered binary on that folder, posix_spawn to the "
        "MapNotify of its window. Goal: 50 ms at most in every case.");
    for (int r = 0; r < repetitions; ++r) {
        {
            const ClientsOn slow(world.slowServer);
            // Untimed: a headset that held this very package would be sent nothing.
            adb(uninstallArguments(slowSerial));
            // Made after slow and so destroyed before it: the environment is restored once no
            // window uses it any more. The block ends there, so the hanging case below does not go
            // to the slow server.
            const std::unique_ptr<CVormixOculusQuest> dialog = openWindow(folderShim);
            LatencyProbe probe(dialog.get());
            // Leaves out the runs of the window's start-up, which openWindow() has waited for.
            const qint64 journalOffset = fileSize(shimLog);
            const int64_t clicked = nowNs();
            probe.start();
            dialog->findChild<QAbstractButton*>(QStringLiteral("installPushButton"))->click();
            if (!waitForVerdict(*dialog)) {
                fail("the install during the latency probe told no verdict");
            }
            probe.stop();
            // The journal is read after the verdict, when the shim has written the lines of the
            // runs that led to it. The samples are sorted by the journal's start and end times, so
            // the probe itself need not know what adb is doing.
            reportWaits(report, probe, readShimRuns(shimLog, journalOffset),
                        {{"discovery", "input latency during a discovery", isDiscoveryRun, true},
                         {"questions", "input latency during the questions before the transfer",
                          isQuestionsRun, true},
                         {"install", "input latency during the transfer", isTransferRun},
                         {"check", "input latency during the check after Success", isCheckRun}},
                        clicked, nowNs());
        }
        {
            if (!enterDeliveredFolder(folderHang)) {
                fail("cannot enter " + folderHang);
            }
            // Not made through openWindow(), which waits for the status line to name a viewer:
            // with this adb no such answer comes. For the same reason the measuring has to begin
            // before the window is shown.
            CVormixOculusQuest dialog;
            LatencyProbe probe(&dialog);
            AdbSession* session = dialog.findChild<AdbSession*>();
            // The listing's wait holds this thread from here on; timers act inside it.
            QTimer::singleShot(500, &dialog, [&] {
                dialog.findChild<QAbstractButton*>(QStringLiteral("installPushButton"))->click();
            });
            // From 1 s on, every run is ended: the listing, then the click's own discovery.
            QElapsedTimer shown;
            QTimer stopper;
            // Fires every 20 ms and aborts again at each turn from one second on, because ending
            // the listing lets the waiting click start a discovery that hangs as well. Before that
            // it does nothing, so the hang lasts a full second.
            QObject::connect(&stopper, &QTimer::timeout, &dialog, [&] {
                if (shown.elapsed() >= 1000) {
                    session->abort(QStringLiteral("bench done"));
                }
            });
            stopper.start(20);
            shown.start();
            // Started before show(), which leads into the hanging listing, so that the samples
            // cover the start of the hang too.
            probe.start();
            dialog.show();
            // Ends 1.1 s after the first sample, about 0.1 s after the aborts begin, so the way
            // out of the hang is sampled as well. Ten seconds is the limit if no sample arrives.
            waitFor(10000, [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                return !probe.samples.empty() &&
                       nsToMs(nowNs() - probe.samples.front().postedNs) > 1100;
            });
            probe.stop();
            stopper.stop();
            // All samples are taken, without a journal to sort them by, as the whole stretch is
            // one hang.
            for (const LatencyProbe::Sample& sample : probe.samples) {
                report.add("hang", "input latency while adb hangs", "ms", sample.ms());
            }
        }
        // The program runs on the server without a headset, though its adb does not get as far as
        // asking it. It is stopped as soon as the window is there, since the time to the mapping
        // is all that is wanted.
        MapWatcher::Mapped mapped;
        const pid_t pid = startProgram(folderHang, emptyPort, mapped);
        stopProcess(pid);
        report.add("hang_map", "start to window mapped, adb hanging", "ms", nsToMs(mapped.atNs));
    }
}

void Bench::run()
{
    // First, so that the load average noted as the start's is not raised by the benchmark itself.
    machine();
    // Progress goes to standard error and is flushed at once, which keeps standard output for the
    // results and shows where a long run stands.
    const auto stage = [](const char* name) {
        std::fprintf(stderr, "bench: %s\n", name);
        std::fflush(stderr);
    };
    // BENCH_ONLY=install,usb2,uninstall,stall,liveness runs only those parts; the shim's cost is
    // always measured, as the parts subtract it.
    const QStringList only = qEnvironmentVariable("BENCH_ONLY").split(',', Qt::SkipEmptyParts);
    const auto wanted = [&only](const char* part) {
        // An empty list means all parts. A name that matches none of them selects nothing, so just
        // the shim's cost is measured.
        return only.isEmpty() || only.contains(QLatin1String(part));
    };
    stage("shim cost");
    shimCost();
    if (wanted("install")) {
        stage("install");
        install();
    }
    if (wanted("usb2")) {
        stage("install at USB 2's rate");
        installAtUsb2();
    }
    if (wanted("uninstall")) {
        stage("uninstall");
        uninstall();
    }
    if (wanted("stall")) {
        stage("stalled install");
        stalledCpu();
    }
    if (wanted("liveness")) {
        stage("liveness");
        liveness();
    }

    QJsonObject json = report.json();
    QJsonObject facts = json["machine"].toObject();
    facts["load_average_at_end"] = QString::fromUtf8(readFile("/proc/loadavg").trimmed());
    // What else kept the machine's CPUs busy, and what the hypervisor took, during the run.
    const MachineShare share = machineShareSince(countersAtStart);
    if (share.busyPercent >= 0) {
        facts["cpu_busy_percent_during_run"] = share.busyPercent;
        facts["cpu_steal_percent_during_run"] = share.stealPercent;
    }
    // facts is a copy of the object inside json, so it has to be put back before the file is
    // written.
    json["machine"] = facts;
    QFile out(outFile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(QJsonDocument(json).toJson()) < 0) {
        fail("cannot write " + outFile);
    }
    std::printf("Machine: %d CPUs, %s; %s; commit %s (%s)\n"
                "Whole machine during the run: CPUs %.1f%% busy, %.2f%% stolen by the host\n\n",
                facts["nproc"].toInt(), qPrintable(facts["cpu_model"].toString()),
                qPrintable(facts["date"].toString()),
                qPrintable(facts["commit"].toString().left(7)),
                qPrintable(facts["product_sources"].toString()),
                facts["cpu_busy_percent_during_run"].toDouble(),
                facts["cpu_steal_percent_during_run"].toDouble());
    std::printf("%s\nJSON: %s\n", qPrintable(report.table()),
                qPrintable(QFileInfo(outFile).absoluteFilePath()));
}

} // namespace

// The order is fixed: the process is prepared before QApplication exists, and the second call
// follows once it does. The bench lives inside the lambda, so its windows are destroyed before the
// application object.
int main(int argc, char** argv)
{
    // The dialogs that the driver clicks run in this process, set up as the program's main does.
    prepareProgramProcess(argc, argv);
    QApplication app(argc, argv);
    programProcessPrepared();
    return runBench("bench", [](int repetitions) { Bench(repetitions).run(); });
}
