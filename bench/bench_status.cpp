// The status line's and the progress bar's costs: CPU while idle, an install of a 256 MiB
// package against bare adb, the cost of one progress sample, and the time from a headset change
// to the status shown. Runs the dialog in this process (offscreen) against Debian's adb, an adb
// server of its own and the simulated headset.
//
//   bench_status SIM_HEADSET VIEWER_APK PROGRAM [REPETITIONS]

#include "CVormixOculusQuest.h"
#include "transferprogress.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

QString adbProgram = QStringLiteral(REAL_ADB);

QByteArray adb(const QStringList& arguments)
{
    QProcess client;
    client.start(adbProgram, arguments);
    client.waitForFinished(120000);
    return client.readAllStandardOutput();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void row(const char* what, const std::vector<double>& values, const char* unit)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("  %-58s %9.3f %s  (min %.3f, max %.3f, n=%zu)\n", what, median(values), unit,
                values.empty() ? 0 : *low, values.empty() ? 0 : *high, values.size());
    std::fflush(stdout);
}

QString statusOf(const CVormixOculusQuest& dialog)
{
    QTextDocument document;
    document.setHtml(dialog.findChild<QLabel*>("headsetStatusLabel")->text());
    return document.toPlainText().mid(2);
}

// CPU seconds of a process from /proc/PID/schedstat (its time on a CPU, in nanoseconds), 0 when
// it is gone.
double processCpu(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return stat.readAll().split(' ').value(0).toDouble() / 1e9;
}

// This process's children and the adb server: what the status makes work.
QList<qint64> helperPids(quint16 serverPort)
{
    QList<qint64> pids;
    for (const QString& name : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok) {
            continue;
        }
        QFile cmdline("/proc/" + name + "/cmdline");
        QFile stat("/proc/" + name + "/stat");
        if (!cmdline.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray command = cmdline.readAll();
        const QByteArray text = stat.readAll();
        const qint64 parent = text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
        if (parent == QCoreApplication::applicationPid() ||
            command.contains("tcp:" + QByteArray::number(serverPort) + '\0')) {
            pids << pid;
        }
    }
    return pids;
}

struct Rig
{
    QTemporaryDir dir;
    QString folder;
    QProcess sim;
    QString serial;
    quint16 port = 0;
};

bool startSim(Rig& rig, const QString& simProgram, const QStringList& options)
{
    rig.sim.start(simProgram,
                  QStringList{"--port", "0", "--packages-file", rig.dir.filePath("packages")} +
                      options);
    QElapsedTimer clock;
    clock.start();
    QByteArray printed;
    while (!printed.contains('\n') && clock.elapsed() < 10000) {
        rig.sim.waitForReadyRead(100);
        printed += rig.sim.readAllStandardOutput();
    }
    if (!printed.startsWith("listening ")) {
        return false;
    }
    rig.serial = QString::fromLatin1(printed.mid(10, printed.indexOf('\n') - 10));
    return true;
}

bool waitFor(const std::function<bool()>& done, int ms = 30000)
{
    return QTest::qWaitFor(done, ms);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_status SIM_HEADSET VIEWER_APK PROGRAM [REPETITIONS]\n");
        return 2;
    }
    const QString simProgram = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString viewerApk = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const QString programFile = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();
    const int reps = argc > 4 ? std::max(1, atoi(argv[4])) : 5;

    Rig rig;
    // An adb server of its own: its own port and HOME.
    rig.port = static_cast<quint16>(20000 + QRandomGenerator::global()->bounded(30000));
    qputenv("HOME", QFile::encodeName(rig.dir.filePath("home")));
    QDir().mkpath(rig.dir.filePath("home"));
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(rig.port));
    qputenv("ADB_EMU", "0");
    qputenv("ADB_MDNS", "0");
    adb({"start-server"});
    struct KillServer
    {
        ~KillServer() { adb({"kill-server"}); }
    } killServer;

    rig.folder = rig.dir.filePath("VormixOculusQuest");
    QDir().mkpath(rig.folder + "/bin");
    QDir().mkpath(rig.folder + "/libexec");
    QDir().mkpath(rig.folder + "/Resources");
    QFile::link(adbProgram, rig.folder + "/libexec/adb");
    // 256 MiB: the placeholder package and a stored asset of random bytes.
    const QString apk = rig.folder + "/Resources/VormixVRViewer.apk";
    QFile::copy(viewerApk, apk);
    QDir().mkpath(rig.dir.filePath("asset/assets"));
    {
        QFile payload(rig.dir.filePath("asset/assets/payload.bin"));
        payload.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < 256; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                                  block.size() / 4);
            payload.write(block);
        }
    }
    QProcess zip;
    zip.setWorkingDirectory(rig.dir.filePath("asset"));
    zip.start("zip", {"-q", "-0", apk, "assets/payload.bin"});
    zip.waitForFinished(120000);
    QFile::remove(rig.dir.filePath("asset/assets/payload.bin"));

    if (!startSim(rig, simProgram, {"--model", "Quest_2"})) {
        std::fprintf(stderr, "bench_status: the simulated headset did not start\n");
        return 1;
    }
    QDir::setCurrent(rig.folder + "/bin");
    CVormixOculusQuest dialog;
    dialog.show();
    std::printf("bench_status: adb server on port %u, headset %s, %d repetitions\n", rig.port,
                qPrintable(rig.serial), reps);

    std::printf("\n1  Status while idle: the real program as its own process (offscreen), CPU "
                "time from /proc/PID/schedstat over 10 s of wall time once its status settled; "
                "beside it its adb "
                "children and the adb server, which answers the status's questions\n");
    QFile::copy(programFile, rig.folder + "/bin/VormixOculusQuest");
    const qint64 server = [&] {
        for (const qint64 pid : helperPids(rig.port)) {
            if (pid != rig.sim.processId()) {
                return pid;
            }
        }
        return qint64(0);
    }();
    auto perSecond = [](const std::function<double()>& cpu) {
        const double before = cpu();
        QElapsedTimer wall;
        wall.start();
        ::sleep(10);
        return (cpu() - before) * 1000.0 * 1000.0 / static_cast<double>(wall.elapsed());
    };
    std::vector<double> serverAlone;
    for (int i = 0; i < std::min(reps, 3); ++i) {
        serverAlone.push_back(perSecond([&] { return processCpu(server); }));
    }
    row("the adb server alone, before the program starts (its own USB scan)", serverAlone, "ms/s");
    for (const bool plugged : {false, true}) {
        if (plugged) {
            adb({"connect", rig.serial});
        }
        QProcess real;
        real.setProcessEnvironment([] {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("QT_QPA_PLATFORM", "offscreen");
            return environment;
        }());
        real.start(rig.folder + "/bin/VormixOculusQuest", QStringList());
        if (!real.waitForStarted(10000)) {
            std::fprintf(stderr, "bench_status: the program did not start\n");
            return 1;
        }
        // Settled: the tracking and, with a headset, its first polls run.
        QTest::qWait(3000);
        if (real.state() != QProcess::Running) {
            std::fprintf(stderr, "bench_status: the program ended: %s\n",
                         real.readAllStandardError().constData());
            return 1;
        }
        QList<qint64> children;
        for (const QString& name : QDir("/proc").entryList(QDir::Dirs)) {
            QFile stat("/proc/" + name + "/stat");
            if (stat.open(QIODevice::ReadOnly)) {
                const QByteArray text = stat.readAll();
                if (text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong() ==
                    real.processId()) {
                    children << name.toLongLong();
                }
            }
        }
        std::vector<double> own;
        std::vector<double> helpers;
        std::vector<double> serving;
        for (int i = 0; i < std::min(reps, 3); ++i) {
            const double childrenBefore = [&] {
                double total = 0;
                for (const qint64 pid : children) {
                    total += processCpu(pid);
                }
                return total;
            }();
            const double ownBefore = processCpu(real.processId());
            serving.push_back(perSecond([&] { return processCpu(server); }));
            double childrenAfter = 0;
            for (const qint64 pid : children) {
                childrenAfter += processCpu(pid);
            }
            own.push_back((processCpu(real.processId()) - ownBefore) * 1000.0 / 10.0);
            helpers.push_back((childrenAfter - childrenBefore) * 1000.0 / 10.0);
        }
        const char* when = plugged ? "headset ready" : "no headset";
        row(qPrintable(QString("%1: the program").arg(when)), own, "ms/s");
        row(qPrintable(
                QString("%1: its adb children (%2, the tracking)").arg(when).arg(children.size())),
            helpers, "ms/s");
        row(qPrintable(QString("%1: the adb server").arg(when)), serving, "ms/s");
        real.kill();
        real.waitForFinished(5000);
    }

    std::printf("\n2  Install of a 256 MiB package: the Install click to its verdict, with the "
                "progress bar, against bare adb install -r, interleaved\n");
    std::vector<double> bare;
    std::vector<double> program;
    std::vector<double> ratio;
    auto* log = dialog.findChild<QTextEdit*>("logTextEdit");
    for (int i = 0; i < reps; ++i) {
        QElapsedTimer clock;
        clock.start();
        const QByteArray out = adb({"-s", rig.serial, "install", "-r", apk});
        bare.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        if (!out.contains("Success")) {
            std::fprintf(stderr, "bench_status: bare install failed: %s\n", out.constData());
            return 1;
        }
        clock.restart();
        dialog.findChild<QAbstractButton*>("installPushButton")->click();
        program.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        if (!log->toPlainText().endsWith("Package installed successfully!\n") &&
            !log->toPlainText().trimmed().endsWith("Package installed successfully!")) {
            std::fprintf(stderr, "bench_status: the click did not succeed\n");
            return 1;
        }
        ratio.push_back(program.back() / bare.back());
    }
    row("bare adb install -r", bare, "ms");
    row("program: Install click to verdict (2 discoveries, progress)", program, "ms");
    row("ratio program / bare (same repetition)", ratio, "");

    {
        // What one progress sample costs: finding the descriptor once, then one fdinfo read.
        QFile open(apk);
        open.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        open.read(4096);
        FileReadMeter meter(QCoreApplication::applicationPid(), apk, open.size());
        std::vector<double> sample;
        for (int r = 0; r < reps; ++r) {
            QElapsedTimer clock;
            clock.start();
            const int n = 2000;
            for (int i = 0; i < n; ++i) {
                meter.position();
            }
            sample.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e3 / n);
        }
        row("one progress sample (fdinfo read), wall time", sample, "us");
        std::vector<double> share;
        for (const double us : sample) {
            share.push_back(us * (1000.0 / 250) / 1e6 * 100);
        }
        row("samples (4 a second) as a share of the install's wall time", share, "%");
    }

    std::printf("\n3  From a headset change to the status shown (status polled every 1 ms)\n");
    std::vector<double> unplug;
    std::vector<double> plug;
    for (int i = 0; i < reps; ++i) {
        QElapsedTimer clock;
        clock.start();
        rig.sim.write("unplug\n");
        rig.sim.waitForBytesWritten(1000);
        if (!waitFor([&] { return statusOf(dialog).startsWith("Headset offline"); })) {
            return 1;
        }
        unplug.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        rig.sim.write("plug\n");
        rig.sim.waitForBytesWritten(1000);
        QTest::qWait(300);
        adb({"disconnect", rig.serial});
        waitFor([&] { return statusOf(dialog) == "No headset connected"; });
        QTest::qWait(300);
        QProcess connecting;
        clock.restart();
        connecting.start(adbProgram, {"connect", rig.serial});
        if (!waitFor([&] { return statusOf(dialog) == "Quest 2 ready"; })) {
            return 1;
        }
        plug.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        connecting.waitForFinished(10000);
        QTest::qWait(300);
    }
    row("unplug (the headset's connection closes) to \"Headset offline\"", unplug, "ms");
    row("adb connect started to \"Quest 2 ready\" (with the model)", plug, "ms");
    rig.sim.terminate();
    rig.sim.waitForFinished(5000);
    return 0;
}
