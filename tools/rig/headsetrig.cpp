/*
 * Builds the world of a test or benchmark case: an adb server, simulated headsets as child
 * processes, and a program folder with adb and the viewer package. HeadsetRig starts the server,
 * lays out the folder and starts the headsets; connectAll() then has the server connect to them
 * one by one. A headset talks back through files, one with its packages and one with what it
 * printed, from which its port and later events are read. Failures show as false, an empty string
 * or port 0; check isLaidOut() first.
 */
#include "headsetrig.h"

#include "installer.h"
#include "startup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>
#include <csignal>
#include <unistd.h>

namespace {

quint16 freePort()
{
    // The kernel's pick lies far above the ports that adb probes for emulators (5555-5585).
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

QString realAdb()
{
    return QStringLiteral(REAL_ADB);
}

QString simHeadsetProgram()
{
    return QStringLiteral(SIM_HEADSET);
}

QString viewerPackage()
{
    return QStringLiteral(VIEWER_APK);
}

// The port is picked before environment() is read, since the entries carry it. For this process
// the old HOME and port variable are saved before they are overwritten, and the destructor puts
// them back.
AdbServer::AdbServer(Scope serverScope) : scope(serverScope)
{
    serverPort = freePort();
    if (scope == ForThisProcess) {
        savedHome = qgetenv("HOME");
        savedPort = qgetenv("ANDROID_ADB_SERVER_PORT");
        for (const QString& entry : environment()) {
            const int equals = entry.indexOf('=');
            qputenv(qPrintable(entry.left(equals)), QFile::encodeName(entry.mid(equals + 1)));
        }
    }
    adb({"start-server"});
}

AdbServer::~AdbServer()
{
    // adb() gives the client this server's variables itself, so the kill reaches this server in
    // either scope. The HOME directory is deleted only after this body.
    adb({"kill-server"});
    if (scope == ForThisProcess) {
        qputenv("HOME", savedHome);
        // Null means that the variable was not set before, so it is removed rather than left
        // empty.
        if (savedPort.isNull()) {
            qunsetenv("ANDROID_ADB_SERVER_PORT");
        } else {
            qputenv("ANDROID_ADB_SERVER_PORT", savedPort);
        }
    }
}

QStringList AdbServer::environment() const
{
    // Its own log, and no probing of the emulator ports or of mDNS, which other servers may use.
    return {"HOME=" + home.path(), "ANDROID_ADB_SERVER_PORT=" + QString::number(serverPort),
            "ANDROID_ADB_LOG_PATH=" + home.filePath("adb.log"), "ADB_EMU=0", "ADB_MDNS=0"};
}

QByteArray AdbServer::adb(const QStringList& arguments, int* exitCode, QByteArray* errors) const
{
    QProcess client;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment()) {
        const int equals = entry.indexOf('=');
        variables.insert(entry.left(equals), entry.mid(equals + 1));
    }
    client.setProcessEnvironment(variables);
    client.start(realAdb(), arguments);
    client.waitForFinished(60000);
    if (exitCode) {
        *exitCode = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    }
    if (errors) {
        *errors = client.readAllStandardError();
    }
    return client.readAllStandardOutput();
}

// The client's answer to connect is not used: the server's own list decides, asked again after
// pauses of 50 ms for about 20 seconds. Whole lines are compared, so port 4000 does not match a
// line for port 40001, and a headset listed as unauthorized does not count as device.
bool AdbServer::connect(const QString& serial, const QString& state)
{
    adb({"connect", serial});
    const QByteArray wanted = (serial + '\t' + state).toUtf8();
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (adb({"devices"}).split('\n').contains(wanted)) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

SimHeadset::SimHeadset(const QStringList& options, const QStringList& installed)
{
    // The file has to be written before the process starts. With nothing installed none is written
    // here, and installedPackages() reads a missing file as an empty list.
    if (!installed.isEmpty()) {
        QFile out(packagesFile());
        if (out.open(QIODevice::WriteOnly)) {
            out.write(installed.join('\n').toUtf8() + '\n');
        }
    }
    // To a file, not a pipe: a pipe that nobody reads while a benchmark sleeps would fill up and
    // stop the headset.
    process.setStandardOutputFile(printedFile());
    process.start(simHeadsetProgram(), QStringList{"--port", "0", "--storage", storageDir.path(),
                                                   "--packages-file", packagesFile()} +
                                           options);
    // Waiting for the newline keeps a half-written port number from being read. The wait also ends
    // when the process does, or after ten seconds.
    QDeadlineTimer deadline(10000);
    QByteArray printed;
    while (!deadline.hasExpired() && !printed.contains('\n') &&
           process.state() != QProcess::NotRunning) {
        QThread::msleep(10);
        printed = readPrinted();
    }
    // The first line names the port that the headset got for --port 0: one ending in :40001 gives
    // 40001. Any other first line leaves listenPort at 0, which isListening() reports as false.
    const QByteArray first = printed.left(printed.indexOf('\n'));
    if (first.startsWith("listening 127.0.0.1:")) {
        listenPort = first.mid(first.lastIndexOf(':') + 1).toUShort();
    }
}

SimHeadset::~SimHeadset()
{
    // A frozen headset would not see the request to end.
    if (process.processId() > 0) {
        ::kill(static_cast<pid_t>(process.processId()), SIGCONT);
    }
    // Asked to end first, then killed after five seconds. The waits matter: the process should be
    // gone before the members, and with them its two directories, are destroyed.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

QStringList SimHeadset::installedPackages() const
{
    QFile file(packagesFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

QByteArray SimHeadset::readPrinted() const
{
    QFile file(printedFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first line is dropped because it is the "listening" one that the constructor read. Services
// and events share the rest, which is why hasPrinted() can look here for an event.
QStringList SimHeadset::services() const
{
    QStringList lines = QString::fromUtf8(readPrinted()).split('\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty()) {
        lines.removeFirst();
    }
    return lines;
}

void SimHeadset::freeze()
{
    // Never kill(0): that would stop every process of the test run.
    if (process.processId() > 0) {
        ::kill(static_cast<pid_t>(process.processId()), SIGSTOP);
    }
}

void SimHeadset::createFile(const QString& path, const QByteArray& content) const
{
    const QString full = storageDir.path() + '/' + path;
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
    }
}

// QProcess queues a write until an event loop or a wait sends it, so the wait lets a caller
// without an event loop send a line too.
void SimHeadset::control(const QByteArray& line)
{
    process.write(line + '\n');
    process.waitForBytesWritten(5000);
}

bool SimHeadset::hasPrinted(const QString& line) const
{
    return services().contains(line);
}

// The folder must be absolute, since zip runs in its asset subfolder and would resolve a relative
// apk path from there. It must not hold a padded.apk yet, because QFile::copy() does not
// overwrite. An empty string means that a step failed.
QString paddedViewerPackage(const QString& folder, int mebibytes)
{
    const QString apk = folder + "/padded.apk";
    QDir(folder).mkpath("asset/assets");
    QFile payload(folder + "/asset/assets/payload.bin");
    if (!QFile::copy(viewerPackage(), apk) || !payload.open(QIODevice::WriteOnly)) {
        return QString();
    }
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < mebibytes; ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                              block.size() / 4);
        payload.write(block);
    }
    payload.close();
    // Stored, not deflated: the package keeps its size on the wire.
    QProcess zip;
    zip.setWorkingDirectory(folder + "/asset");
    zip.start("zip", {"-q", "-0", apk, "assets/payload.bin"});
    return zip.waitForFinished(60000) && zip.exitCode() == 0 ? apk : QString();
}

ProgramFolder::ProgramFolder()
{
    QDir folder(dir.path());
    folder.mkpath("bin");
    folder.mkpath("libexec");
    folder.mkpath("Resources");
}

namespace {

// Whatever file stands at the target goes first, since neither a link nor QFile::copy() replaces
// one. A hard link across file systems fails and gives false.
bool place(const QString& from, const QString& to, ProgramFolder::Placing how)
{
    QFile::remove(to);
    switch (how) {
    case ProgramFolder::Link:
        return QFile::link(from, to);
    case ProgramFolder::HardLink:
        return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    case ProgramFolder::Copy:
        break;
    }
    return QFile::copy(from, to);
}

} // namespace

bool ProgramFolder::placeAdb(const QString& adb, Placing how) const
{
    // Only a copy is this folder's own to make executable; a link would change the original.
    return dir.isValid() && place(adb, adbFile(), how) &&
           (how != Copy ||
            QFile::setPermissions(adbFile(), QFile::permissions(adbFile()) | QFile::ExeOwner));
}

bool ProgramFolder::placePackage(const QString& package, Placing how) const
{
    return dir.isValid() && place(package, apkFile(), how);
}

bool ProgramFolder::placeProgram(const QString& program) const
{
    return dir.isValid() && place(program, programFile(), Copy);
}

bool ProgramFolder::enter() const
{
    return enterDeliveredFolder(root());
}

bool enterDeliveredFolder(const QString& root)
{
    // Where no copy of the program was placed, a stand-in that the folder's check finds.
    const QString path = root + "/bin/VormixOculusQuest";
    QFile program(path);
    // Opened for writing only when missing, as this would empty a real program.
    if (!program.exists() && !program.open(QIODevice::WriteOnly)) {
        return false;
    }
    program.close();
    return enterFolderOf(path, QFile::encodeName(path).constData());
}

// Start the flow before calling: an installer that is not busy counts as having its verdict, so a
// call made too early returns true at once. A window without an Installer child gives false
// without waiting.
bool waitForVerdict(const QObject& window, int limitMs)
{
    const auto* installer = window.findChild<Installer*>();
    QDeadlineTimer deadline(limitMs);
    while (installer && installer->isBusy() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return installer && !installer->isBusy();
}

HeadsetRig::HeadsetRig(const QVector<HeadsetSetup>& headsets, int packageMebibytes)
{
    const QString package = packageMebibytes > 0
                                ? paddedViewerPackage(scratch.path(), packageMebibytes)
                                : viewerPackage();
    laidOut = !package.isEmpty() && folder.placeAdb(realAdb()) && folder.placePackage(package);
    // A headset is made for every setup even when an earlier step failed, so simCount() matches
    // the setups and sim(i) keeps their order.
    for (const HeadsetSetup& headset : headsets) {
        sims.push_back(std::make_unique<SimHeadset>(headset.options, headset.installed));
        laidOut = laidOut && sims.back()->isListening();
    }
}

bool HeadsetRig::connectAll(const QString& state)
{
    if (!laidOut) {
        return false;
    }
    for (const auto& sim : sims) {
        if (!server.connect(sim->serial(), state)) {
            return false;
        }
    }
    return true;
}

QStringList SimProfile::options() const
{
    return {"--model",
            model,
            "--product",
            product,
            "--sdk-level",
            QString::number(sdkLevel),
            "--free-space-bytes",
            QString::number(freeSpaceBytes),
            "--install-bytes-per-second",
            QString::number(bytesPerSecond)};
}

QVector<SimProfile> fleetProfiles(int count, quint64 bytesPerSecond)
{
    // A room's headsets: every model, the system levels they ship with and later ones, and as
    // much room as owners leave.
    static const QVector<SimProfile> fleet{
        {"Quest_2", "hollywood", 32, quint64{48} << 30, 0},
        {"Quest_3", "eureka", 34, quint64{96} << 30, 0},
        {"Quest_3S", "panther", 34, quint64{20} << 30, 0},
        {"Quest_Pro", "seacliff", 32, quint64{200} << 30, 0},
        {"Quest", "monterey", 29, quint64{40} << 30, 0},
        {"Quest_2", "hollywood", 29, quint64{8} << 30, 0},
        {"Quest_3", "eureka", 32, quint64{400} << 30, 0},
        {"Quest_3S", "panther", 34, quint64{100} << 30, 0},
    };
    if (count < 2 || count > fleet.size()) {
        return {};
    }
    // A copy of the first rows, so that setting the rate leaves the shared table alone: a count of
    // 3 gives a Quest_2, a Quest_3 and a Quest_3S.
    QVector<SimProfile> profiles = fleet.mid(0, count);
    for (SimProfile& profile : profiles) {
        profile.bytesPerSecond = bytesPerSecond;
    }
    return profiles;
}

SimProfile phoneProfile()
{
    return {"Android_SDK_built_for_x86_64", "sdk_phone_x86_64", 30, quint64{4} << 30, 0};
}

QVector<HeadsetSetup> setupsOf(const QVector<SimProfile>& profiles)
{
    QVector<HeadsetSetup> setups;
    for (const SimProfile& profile : profiles) {
        setups.append({profile.options(), {}});
    }
    return setups;
}

bool noteEachRun(const HeadsetRig& rig, const QString& notes)
{
    QFile adb(rig.folder.adbFile());
    // Removed before it is opened: the rig places adb as a symbolic link, and writing through that
    // would overwrite the real client.
    if (!adb.remove() || !adb.open(QIODevice::WriteOnly)) {
        return false;
    }
    // The script appends its arguments as one line, then becomes the real client with the
    // arguments still separate, so output and exit code are the client's own. The notes path
    // stands in single quotes and so must not contain one.
    adb.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >>'" + notes.toUtf8() + "'\nexec '" +
              realAdb().toUtf8() + "' \"$@\"\n");
    adb.close();
    return adb.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList linesOfFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
               : QStringList();
}
