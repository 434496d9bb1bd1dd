#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// An adb server of the test's own: its own port and HOME, so that it shares nothing with a
// developer's adb. While it lives, this process's environment points at it, and so does every
// adb that the dialog runs.
class AdbServer
{
public:
    AdbServer();
    ~AdbServer();
    AdbServer(const AdbServer&) = delete;
    AdbServer& operator=(const AdbServer&) = delete;

    // Runs the real adb client against this server and returns its standard output.
    QByteArray adb(const QStringList& arguments, int* exitCode = nullptr,
                   QByteArray* errors = nullptr) const;
    // Connects to a simulated headset and waits until the server lists it in the given state.
    bool connect(const QString& serial, const QString& state);

    quint16 port() const { return serverPort; }

private:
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
    QStringList services();

    QString packagesFile() const { return stateDir.path() + "/packages"; }

    // Stops the headset's process where it stands: it keeps its connection and answers nothing.
    void freeze();

    // A line to its standard input: "unplug" or "plug".
    void control(const QByteArray& line);
    // Whether it has printed this event line yet ("unplug headset", "authorized host", ...).
    bool hasPrinted(const QString& line);

    // Creates a file under the storage folder, with its folders.
    void createFile(const QString& path, const QByteArray& content = "data") const;

private:
    QTemporaryDir storageDir;
    QTemporaryDir stateDir;
    QProcess process;
    quint16 listenPort = 0;
    QByteArray printed;
};

// Debian's adb client, and the placeholder viewer package that the build makes.
QString realAdb();
QString viewerPackage();
// The viewer package with a stored asset of random bytes added, so that it has about this size.
QString paddedViewerPackage(const QString& folder, int mebibytes);
