// The status line's and the progress bar's costs: CPU while idle, an install of a 256 MiB
// package against bare adb, the cost of one progress sample, and the time from a headset change
// to the status shown. Runs the dialog in this process (offscreen) against Debian's adb, in the
// rig's world: an adb server of its own, one simulated headset, a delivered folder. Prints a
// table and writes JSON to $BENCH_OUT.
//
//   bench_status                      its settings come from BENCH_REPS (default 5), BENCH_OUT
//   BENCH_ALSO_PROGRAM=EXECUTABLE     measures another build's idle CPU beside the program's
//   BENCH_ONLY_IDLE=1                 only the idle part

#include "CVormixOculusQuest.h"
#include "benchutil.h"
#include "headsetrig.h"
#include "layoutmarks.h"
#include "report.h"
#include "transferprogress.h"
#include "vieweronheadset.h"
#include "viewerpackage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

namespace {

// Gives the status line's first part as plain text, the form in which the waits below compare it.
// The label holds HTML, so a QTextDocument turns it into text first; mid(2) then drops the bullet
// and the space after it. "● Quest 2 ready · more" thus comes back as "Quest 2 ready", because
// section() keeps what stands before the first " · ".
QString statusOf(const CVormixOculusQuest& dialog)
{
    QTextDocument document;
    document.setHtml(dialog.findChild<QLabel*>("headsetStatusLabel")->text());
    // After the bullet; the model is outside text in its isolates, and the viewer may follow.
    return withoutLayoutMarks(document.toPlainText().mid(2)).section(QStringLiteral(" · "), 0, 0);
}

// Processes the events while it waits: the status follows the tracking's signals.
bool waitForStatus(const std::function<bool()>& done)
{
    // Returns as soon as done() is true and gives up with false after 30 s; done() runs again and
    // again meanwhile, so it must be cheap and free of side effects. Callers turn false into
    // fail() with the status seen last.
    return QTest::qWaitFor(done, 30000);
}

// CPU of every thread of these processes, in ms, from their schedstat.
double runMs(const QList<pid_t>& pids)
{
    double total = 0;
    for (const pid_t pid : pids) {
        const ProcCpu cpu = readProcCpu(pid);
        // A figure that is not positive adds nothing, so a process without a usable reading cannot
        // pull the sum below what the others used.
        total += cpu.runNs > 0 ? static_cast<double>(cpu.runNs) / 1e6 : 0;
    }
    return total;
}

// CPU per second of wall time over 10 s: sleeping, so that this process adds nothing.
double perSecond(const QList<pid_t>& pids)
{
    // Divides by the wall time that really passed, not by the nominal 10 s: 25 ms of CPU over
    // 10000 ms gives 25 * 1000 / 10000 = 2.5 ms/s.
    const double before = runMs(pids);
    const int64_t start = nowNs();
    sleepMs(10000);
    return (runMs(pids) - before) * 1000.0 / nsToMs(nowNs() - start);
}

// Carries one headset, one adb server and one dialog through the sections, which run in the order
// of run() and lean on the state the previous one left: idle() connects the headset, install()
// waits for it to be ready, statusChanges() starts from that. The dialog is declared after the rig
// and so is destroyed before it, while the server it tracks is still there.
class StatusBench
{
public:
    explicit StatusBench(int repetitions);
    void run();

private:
    void idle();
    void idleOf(const QString& program, const QString& label, const QString& key,
                const QString& adb, const QString& when);
    void batteryRead();
    void install();
    void statusChanges();

    const int reps;
    HeadsetRig rig;
    // Found once by the constructor and handed to runMs() and perSecond() from then on, so the
    // rig's server must stay the same process for the whole run.
    pid_t server = 0;
    // Shown for the whole run, its tracking on the same server as the program's.
    std::unique_ptr<CVormixOculusQuest> dialog;
    Report report;
};

// install() and statusChanges() wait for the text "Quest 2 ready", so the model set here and those
// strings have to change together. Anything not ready throws through fail() before a measurement
// starts.
StatusBench::StatusBench(int repetitions)
    : reps(repetitions), rig({HeadsetSetup{{"--model", "Quest_2"}, {}}}, 256)
{
    if (!rig.isLaidOut() || !rig.folder.placeProgram(QStringLiteral(BENCH_PROGRAM))) {
        fail("the rig's folder or headset is not ready");
    }
    // The server's CPU is read from /proc, which needs its pid, while the rig is asked only for
    // its port; serverProcess() finds the one from the other and gives -1 if nothing matches.
    server = serverProcess(rig.server.port());
    if (server <= 0) {
        fail("the rig's adb server was not found");
    }
    report.setRepetitions(reps);
}

// One program, one way of reaching the headset, as its own process on a delivered folder of its
// own: settled for 3 s, then its CPU over windows of 10 s.
void StatusBench::idleOf(const QString& program, const QString& label, const QString& key,
                         const QString& adb, const QString& when)
{
    // A fresh folder for each call keeps the measured program apart from the rig's folder, which
    // the dialog of this process uses. The package is hard-linked, so the folder needs no second
    // copy of its 256 MiB.
    ProgramFolder folder;
    if (!folder.placeProgram(program) || !folder.placeAdb(adb, ProgramFolder::Copy) ||
        !folder.placePackage(rig.folder.apkFile(), ProgramFolder::HardLink)) {
        fail("cannot lay out a folder for " + program);
    }
    SpawnOptions options;
    options.environment = QStringList{"QT_QPA_PLATFORM=offscreen"};
    const pid_t pid = spawnProcess({folder.programFile()}, options);
    // Declared after the folder, so its destructor runs first: on a normal return as well as when
    // fail() throws, the folder is still there at that moment.
    StopOnExit stop(pid);
    // Settled: the tracking, its model query and its first polls have run.
    sleepMs(3000);
    // The list of children is taken once, here, and the windows below read these same pids. Their
    // number also goes into the row's label.
    const ProcCpu settled = readProcCpu(pid);
    if (settled.name.isEmpty()) {
        fail("the program ended before its status settled");
    }
    // perSecond() is both the server's measurement and the 10 s window itself. The "before"
    // readings must therefore come ahead of it and the "after" readings behind it, or the
    // program's and the children's differences would cover almost no time. 40 ms more of program
    // CPU over the window is reported as 40 / 10 = 4 ms/s.
    for (int i = 0; i < reps; ++i) {
        const double programBefore = runMs({pid});
        const double childrenBefore = runMs(settled.children);
        const double serving = perSecond({server});
        report.add(key + "program", when + ": " + label, "ms/s",
                   (runMs({pid}) - programBefore) / 10.0);
        report.add(key + "children",
                   QStringLiteral("%1: %2's adb children (%3, the tracking)")
                       .arg(when, label)
                       .arg(settled.children.size()),
                   "ms/s", (runMs(settled.children) - childrenBefore) / 10.0);
        report.add(key + "server", when + ": the adb server beside " + label, "ms/s", serving);
    }
}

void StatusBench::idle()
{
    // Empty when the variable is unset; then no second build is measured and the section's text
    // leaves out the sentence about it.
    const QString other = qEnvironmentVariable("BENCH_ALSO_PROGRAM");
    report.section(
        "idle", "1  Status while idle",
        "The real program as its own process (offscreen) on a delivered folder of its own: CPU "
        "time of all its threads from /proc/PID/task/*/schedstat over 10 s of wall time, 3 s "
        "after it started; beside it its adb children (the tracking) and the adb server, which "
        "answers the status's questions. First the server alone, before the program starts. The "
        "simulated headset is a network device, which the status asks about twice a second; "
        "\"claimed on USB\": the folder's libexec/adb is a shim that adds a USB port to the "
        "headset's line in `adb devices -l` and runs the real adb for everything else, so that "
        "the program treats it as a headset on a USB cable. " +
            QString(other.isEmpty() ? QString()
                                    : "\"other build\": " + other +
                                          ", measured the same way right after this build. ") +
            "A dialog of this process is shown throughout, not processing events while these "
            "sleep.");
    // The baseline to hold the later server rows against. It has to be taken before the first
    // idleOf(), whose program adds questions of its own to the server's work.
    for (int i = 0; i < reps; ++i) {
        report.add("server_alone", "the adb server alone, before the program starts", "ms/s",
                   perSecond({server}));
    }
    // The key is a prefix that keeps the rows of two builds apart: "other_" + "usb_" + "program"
    // becomes "other_usb_program", while the program itself has an empty prefix and gets
    // "usb_program".
    struct Build
    {
        QString program;
        QString label;
        QString key;
    };
    QList<Build> builds{{QStringLiteral(BENCH_PROGRAM), QStringLiteral("the program"), ""}};
    if (!other.isEmpty()) {
        builds.append({other, QStringLiteral("the other build"), QStringLiteral("other_")});
    }
    // The rows without a headset come first because connectAll() below changes the server's state
    // for good: from there on the headset stays connected, as the later sections need it.
    for (const Build& build : builds) {
        idleOf(build.program, build.label, build.key + "none_", realAdb(), "no headset");
    }
    if (!rig.connectAll()) {
        fail("the headset could not be connected");
    }
    // Both builds run in turn under the network and the USB setup, so their rows are taken close
    // together in time. Only the adb placed in the folder differs between the two setups.
    for (const Build& build : builds) {
        idleOf(build.program, build.label, build.key + "ready_", realAdb(),
               "headset ready (network)");
        idleOf(build.program, build.label, build.key + "usb_", QStringLiteral(BENCH_USB_SHIM),
               "headset ready, claimed on USB");
    }
}

// CPU of this process's threads and of its reaped children, in ms.
double ownMs(int who)
{
    // Takes RUSAGE_SELF or RUSAGE_CHILDREN and adds user and system time. The children's total
    // grows only when a child has been waited for, so a client still running is not in it yet. A
    // timeval of 1 s and 500000 us becomes 1500 ms.
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void StatusBench::batteryRead()
{
    report.section(
        "battery", "1b  The battery read between the status's questions",
        "The status's query of this process (the program's own ViewerOnHeadset on the rig's "
        "folder and server) reading the battery alone, back to back, 20 reads a repetition: CPU "
        "per read of this process (getrusage; it includes the idle dialog's own tracking), of "
        "its adb client children (reaped), and of the adb server (schedstat); and the three "
        "together once a minute, the product's interval, as ms per second.");
    ViewerOnHeadset query(rig.folder.adbFile(), nullptr);
    // The spy has to be connected before ask(), or an early answer could go by uncounted. It keeps
    // its signals over all repetitions, so its size is a running count of the reads.
    QSignalSpy read(&query, &ViewerOnHeadset::gaugesRead);
    query.setBatteryInterval(1);
    query.ask(rig.sim().serial());
    // The first answer is awaited outside the measurement, so what the first question costs beyond
    // a battery read stays out of the figures. The signal's third argument must be true for the
    // answer to count.
    if (!read.wait(30000) || !read.first().at(2).toBool()) {
        fail("the status's first question got no answer");
    }
    const int perRep = 20;
    for (int i = 0; i < reps; ++i) {
        const double selfBefore = ownMs(RUSAGE_SELF);
        const double childrenBefore = ownMs(RUSAGE_CHILDREN);
        const double serverBefore = runMs({server});
        // Counts from where this repetition starts, as the spy is not cleared: with 21 signals so
        // far, the wait below ends at 41.
        const int readsBefore = read.size();
        if (!QTest::qWaitFor([&] { return read.size() >= readsBefore + perRep; }, 60000)) {
            fail("the battery reads stopped");
        }
        const double self = (ownMs(RUSAGE_SELF) - selfBefore) / perRep;
        const double children = (ownMs(RUSAGE_CHILDREN) - childrenBefore) / perRep;
        const double serving = (runMs({server}) - serverBefore) / perRep;
        // Copied with auto, not bound by reference, because value() returns a temporary that is
        // gone after this line. Only the repetition's last read is checked for a level; without
        // one, the costs would describe reads that brought nothing.
        const auto battery = read.last().at(1).value<HeadsetGauges>().battery;
        if (!battery.percent) {
            fail("a battery read without a level");
        }
        report.add("self", "one read: this process", "ms", self);
        report.add("children", "one read: its adb client", "ms", children);
        report.add("server", "one read: the adb server", "ms", serving);
        // One read spread over the 60 s between two of them: 30 ms for the three processes
        // together make 30 / 60 = 0.5 ms/s.
        report.add("per_second", "all of it once a minute", "ms/s",
                   (self + children + serving) / 60.0);
    }
    query.ask(QString());
}

// Both ways of installing start from the same state, a headset without the viewer, and alternate
// within a repetition, so that a slow drift of the machine touches both and the ratio can be
// formed pair by pair.
void StatusBench::install()
{
    report.section(
        "install", "2  Install of a 256 MiB package",
        "The Install click to its verdict in the dialog of this process, with the "
        "progress bar, against bare `adb -s SERIAL install -r APK`, interleaved, the viewer "
        "taken off the headset, untimed, before each; then "
        "what one progress sample costs: one fdinfo read, 2000 times a repetition.");
    const QString apk = rig.folder.apkFile();
    // Needs the headset that idle() connected. The dialog got no events while idle() slept, so its
    // status may have to catch up here before a click can be timed.
    if (!waitForStatus([&] { return statusOf(*dialog) == "Quest 2 ready"; })) {
        fail("the status never said the headset was ready: " + statusOf(*dialog));
    }
    auto* log = dialog->findChild<QTextEdit*>("logTextEdit");
    // Untimed: a headset that held this very package would be sent nothing.
    const auto uninstall = [&] {
        // The exit code is not looked at: what counts is that the package is gone afterwards. That
        // also holds in the first round, when there may have been nothing to remove.
        runTimed(QStringList{realAdb()} + uninstallArguments(rig.sim().serial()));
        if (rig.sim().installedPackages().contains(QStringLiteral("com.Vormix.VormixViewer"))) {
            fail("could not take the viewer off the headset");
        }
    };
    for (int i = 0; i < reps; ++i) {
        uninstall();
        const TimedRun bare = runTimed({realAdb(), "-s", rig.sim().serial(), "install", "-r", apk});
        if (!bare.out.contains("Success")) {
            fail("bare install failed: " + QString::fromUtf8(bare.out + bare.err));
        }
        report.add("bare", "bare adb install -r", "ms", bare.ms());
        uninstall();
        // The clock starts before click(), which runs the button's handlers before it returns;
        // work done there belongs to the measured time.
        const int64_t clicked = nowNs();
        dialog->findChild<QAbstractButton*>("installPushButton")->click();
        if (!waitForVerdict(*dialog)) {
            fail("the install told no verdict");
        }
        report.add("program", "program: Install click to verdict (with the progress)", "ms",
                   nsToMs(nowNs() - clicked));
        // The last line of the log must be the success message, as waitForVerdict() returning true
        // says only that there was a verdict. The layout marks are taken out first, since they
        // would break the comparison with plain text.
        const QString verdict = withoutLayoutMarks(log->toPlainText().trimmed().section('\n', -1));
        if (!verdict.startsWith("Package installed successfully! The headset lists")) {
            const QStringList lines = withoutLayoutMarks(log->toPlainText()).split('\n');
            // Shows the log's last eight lines at most: 12 lines start at index 4, while 5 lines
            // give -3, which max() raises to 0.
            fail(QStringLiteral("the click of repetition %1 did not succeed: ").arg(i + 1) +
                 lines.mid(std::max(0, int(lines.size()) - 8)).join(" | "));
        }
    }
    report.ratio("ratio", "ratio program / bare (same repetition)", "program", "bare");

    // The meter below samples this process's own reading of the package, so the file has to stay
    // open until the loop is done. Unbuffered, because a buffered QFile may read ahead and leave
    // the descriptor further along than the 4096 bytes asked for.
    QFile open(apk);
    if (!open.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || open.read(4096).isEmpty()) {
        fail("cannot read " + apk);
    }
    FileReadMeter meter(QCoreApplication::applicationPid(), apk, open.size());
    for (int r = 0; r < reps; ++r) {
        const int n = 2000;
        const int64_t start = nowNs();
        for (int i = 0; i < n; ++i) {
            meter.position();
        }
        // Milliseconds for the whole loop, turned into microseconds per sample: 30 ms for 2000
        // samples is 15 us. At four samples a second that is 60 us in 1000000, a share of 0.006 %.
        const double us = nsToMs(nowNs() - start) * 1000.0 / n;
        report.add("sample", "one progress sample (fdinfo read), wall time", "us", us);
        // Four samples a second.
        report.add("sample_share", "4 samples a second as a share of the install's wall time", "%",
                   us * 4 / 1e6 * 100);
    }
}

// Each round begins and ends at "Quest 2 ready": it unplugs, goes through "No headset connected"
// and connects again. The round's end is thus the next one's starting point, and the first one
// relies on install() having left the headset ready.
void StatusBench::statusChanges()
{
    report.section("status", "3  From a headset change to the status shown",
                   "The dialog of the whole run; the status line read every 1 ms. Unplug: the "
                   "headset's control line to \"Headset offline\". Plug: `adb connect` started "
                   "to \"Quest 2 ready\", after a disconnect and \"No headset connected\".");
    const CVormixOculusQuest& shown = *dialog;
    const QString serial = rig.sim().serial();
    for (int i = 0; i < reps; ++i) {
        int64_t start = nowNs();
        rig.sim().control("unplug");
        if (!waitForStatus([&] { return statusOf(shown).startsWith("Headset offline"); })) {
            fail("no \"Headset offline\" after an unplug: " + statusOf(shown));
        }
        report.add("unplug", "unplug (its connection closes) to \"Headset offline\"", "ms",
                   nsToMs(nowNs() - start));
        // Plugged in again but then disconnected by adb, so that the timed part starts from a
        // known "No headset connected" and covers the connect alone. This step is not timed.
        rig.sim().control("plug");
        QTest::qWait(300);
        rig.server.adb({"disconnect", serial});
        if (!waitForStatus([&] { return statusOf(shown).startsWith("No headset connected"); })) {
            fail("no \"No headset connected\" after a disconnect: " + statusOf(shown));
        }
        QTest::qWait(300);
        QProcess connecting;
        // Taken before the process starts, so adb's own start-up is part of the time.
        start = nowNs();
        connecting.start(realAdb(), {"connect", serial});
        if (!waitForStatus([&] { return statusOf(shown) == "Quest 2 ready"; })) {
            fail("no \"Quest 2 ready\" after adb connect: " + statusOf(shown));
        }
        report.add("plug", "adb connect started to \"Quest 2 ready\" (with the model)", "ms",
                   nsToMs(nowNs() - start));
        // The status can change before the adb client has exited. Destroying a QProcess that still
        // runs would kill it, so it gets up to 10 s to finish first.
        connecting.waitForFinished(10000);
        QTest::qWait(300);
    }
}

void StatusBench::run()
{
    std::printf("bench_status: adb server on port %u, headset %s, %d repetitions\n",
                rig.server.port(), qPrintable(rig.sim().serial()), reps);
    // The measurements take minutes; when stdout is a pipe or a file, this line would otherwise
    // sit in the buffer until much later.
    std::fflush(stdout);
    // Comes before the dialog is created, so that the dialog already starts out in the rig's bin/.
    if (!rig.folder.enter()) {
        fail("cannot enter the rig's bin/");
    }
    dialog = std::make_unique<CVormixOculusQuest>();
    dialog->show();
    idle();
    // Only the variable's presence counts: BENCH_ONLY_IDLE=0 skips the other sections too.
    if (!qEnvironmentVariableIsSet("BENCH_ONLY_IDLE")) {
        batteryRead();
        install();
        statusChanges();
    }
    std::printf("\n%s", qPrintable(report.table()));
    const QString out = qEnvironmentVariable("BENCH_OUT");
    if (!out.isEmpty()) {
        QFile file(out);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(QJsonDocument(report.json()).toJson()) < 0) {
            fail("cannot write " + out);
        }
        std::printf("JSON: %s\n", qPrintable(QFileInfo(out).absoluteFilePath()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which picks its platform plugin then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The bench is a temporary inside the call, so its rig and dialog are destroyed while app
    // still exists, also when a fail() unwinds it. The exit code is 0 on success and 1 after an
    // exception.
    return runBench("bench_status", [](int repetitions) { StatusBench(repetitions).run(); });
}
