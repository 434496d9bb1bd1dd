#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <memory>
#include <vector>

// The world that the end-to-end tests and the benchmark run the program in: adb servers of their
// own, simulated headsets, and delivered folders in temporary directories.

// An adb server of its own: its own port and HOME, so that it shares nothing with a developer's
// adb. A server for this process points this process's environment at it while it lives, and so
// every adb that a dialog in this process runs; another one is reached through environment().
class AdbServer
{
public:
    enum Scope
    {
        ForThisProcess,
        Apart
    };
    explicit AdbServer(Scope scope = ForThisProcess);
    ~AdbServer();
    AdbServer(const AdbServer&) = delete;
    AdbServer& operator=(const AdbServer&) = delete;

    // Runs the real adb client against this server and returns its standard output.
    QByteArray adb(const QStringList& arguments, int* exitCode = nullptr,
                   QByteArray* errors = nullptr) const;
    // Connects to a simulated headset and waits until the server lists it in the given state.
    bool connect(const QString& serial, const QString& state);

    quint16 port() const { return serverPort; }
    // "NAME=value" entries that make an adb client use this server.
    QStringList environment() const;

private:
    Scope scope;
    QTemporaryDir home;
    quint16 serverPort = 0;
    QByteArray savedHome;
    QByteArray savedPort;
};

// One simulated headset: a child process listening on 127.0.0.1, its storage in a folder.
class SimHeadset
{
public:
    // Starts with the given options and these packages already installed.
    explicit SimHeadset(const QStringList& options = {}, const QStringList& installed = {});
    ~SimHeadset();
    SimHeadset(const SimHeadset&) = delete;
    SimHeadset& operator=(const SimHeadset&) = delete;

    bool isListening() const { return listenPort != 0; }
    QString serial() const { return QStringLiteral("127.0.0.1:%1").arg(listenPort); }
    // The folder that stands for the headset's external storage (/sdcard).
    QString storage() const { return storageDir.path(); }
    QStringList installedPackages() const;
    // The services that reached the headset, as it printed them.
    QStringList services() const;

    QString packagesFile() const { return stateDir.path() + "/packages"; }
    // Everything it printed: "listening ADDRESS", then a line for each service and event.
    QString printedFile() const { return stateDir.path() + "/printed"; }

    // Stops the headset's process where it stands: it keeps its connection and answers nothing.
    void freeze();

    // A line to its standard input: "unplug" or "plug".
    void control(const QByteArray& line);
    // Whether it has printed this event line yet ("unplug headset", "authorized host", ...).
    bool hasPrinted(const QString& line) const;

    // Creates a file under the storage folder, with its folders.
    void createFile(const QString& path, const QByteArray& content = "data") const;

private:
    QTemporaryDir storageDir;
    QTemporaryDir stateDir;
    QByteArray readPrinted() const;

    QProcess process;
    quint16 listenPort = 0;
};

// A delivered folder in a temporary directory, laid out as the package lays it out: bin/,
// libexec/adb and Resources/VormixVRViewer.apk. Each step says whether it worked.
class ProgramFolder
{
public:
    enum Placing
    {
        Link, // a symbolic link
        Copy,
        HardLink // the same file: a big package costs no copy
    };

    ProgramFolder();

    QString root() const { return dir.path(); }
    QString binDir() const { return dir.path() + "/bin"; }
    QString programFile() const { return binDir() + "/VormixOculusQuest"; }
    QString adbFile() const { return dir.path() + "/libexec/adb"; }
    QString apkFile() const { return dir.path() + "/Resources/VormixVRViewer.apk"; }

    [[nodiscard]] bool placeAdb(const QString& adb, Placing how = Link) const;
    [[nodiscard]] bool placePackage(const QString& package, Placing how = Copy) const;
    // A copy of the program's executable in bin/, for a run as its own process.
    [[nodiscard]] bool placeProgram(const QString& program) const;
    // Enters bin/ as the program's main does, so that a window made next works on this folder.
    [[nodiscard]] bool enter() const;

private:
    QTemporaryDir dir;
};

// Enters the delivered folder at root as the program's main does (its bin/, with a stand-in for
// the program where none was placed), so that a window made next works on it.
[[nodiscard]] bool enterDeliveredFolder(const QString& root);
// Takes the window's events until its flow has told its verdict; false when none came in time.
bool waitForVerdict(const QObject& window, int limitMs = 600000);

// The options and the installed packages of one simulated headset.
struct HeadsetSetup
{
    QStringList options;
    QStringList installed;
};

// One simulated headset as adb lists it and as it takes a package in.
struct SimProfile
{
    // As adb gives them: blanks as "_".
    QString model = QStringLiteral("Quest");
    QString product = QStringLiteral("vr_sim");
    int sdkLevel = 29;
    quint64 freeSpaceBytes = quint64{64} << 30;
    // 0: at once.
    quint64 bytesPerSecond = 0;

    QStringList options() const;
};

// Two to eight headsets, each of its own model, product, system level and free space, each
// taking a package in at the given rate (0: at once); any other count gives none.
QVector<SimProfile> fleetProfiles(int count, quint64 bytesPerSecond = 0);
// A device that is no headset: a phone as the emulator of Android's SDK lists it.
SimProfile phoneProfile();
QVector<HeadsetSetup> setupsOf(const QVector<SimProfile>& profiles);

// One case's world: an adb server of this process, its headsets, and a delivered folder whose
// libexec/adb is the real client, with the viewer package or one padded to a size.
class HeadsetRig
{
public:
    explicit HeadsetRig(const QVector<HeadsetSetup>& headsets, int packageMebibytes = 0);

    // The folder laid out and every headset listening.
    bool isLaidOut() const { return laidOut; }
    // Connects every headset and waits until the server lists each in the given state.
    bool connectAll(const QString& state = QStringLiteral("device"));
    SimHeadset& sim(int i = 0) { return *sims[size_t(i)]; }
    int simCount() const { return int(sims.size()); }

    AdbServer server;
    QTemporaryDir scratch;
    ProgramFolder folder;

private:
    std::vector<std::unique_ptr<SimHeadset>> sims;
    bool laidOut = false;
};

// Debian's adb client, the simulated headset's executable, and the placeholder viewer package
// that the build makes.
QString realAdb();
QString simHeadsetProgram();
QString viewerPackage();
// The viewer package with a stored asset of random bytes added, so that it has about this size.
QString paddedViewerPackage(const QString& folder, int mebibytes);

// In place of the rig's folder's adb, one that notes each run's arguments (a line each, in the
// file notes) and runs the real client.
bool noteEachRun(const HeadsetRig& rig, const QString& notes);
// The lines of a file, none when it cannot be read.
QStringList linesOfFile(const QString& path);
