#pragma once

// A stand-in adb server process for the end-to-end tests, with its journal of requests and its
// device listing in a folder of its own.

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

// One stand-in server process with its journal and device listing in a folder of its own.
class StandIn
{
public:
    explicit StandIn(const QStringList& options, const QString& host = "127.0.0.1",
                     quint16 wantedPort = 0)
    {
        process.start(QStringLiteral(ADB_SERVER_STANDIN),
                      QStringList{"--host", host, "--port", QString::number(wantedPort),
                                  "--journal", journalFile(), "--devices", devicesFile()} +
                          options);
        if (process.waitForReadyRead(10000)) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith("listening ")) {
                listenPort = line.mid(10).toUShort();
            }
        }
    }
    ~StandIn()
    {
        process.kill();
        process.waitForFinished(5000);
    }

    quint16 port() const { return listenPort; }
    bool isRunning() const { return process.state() == QProcess::Running; }
    void end()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    QString journalFile() const { return dir.filePath("journal"); }
    QString devicesFile() const { return dir.filePath("devices"); }
    QStringList requests() const
    {
        QFile file(journalFile());
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                   : QStringList();
    }
    bool setDevices(const QByteArray& lines) const
    {
        QFile file(devicesFile());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(lines) == lines.size();
    }

private:
    QTemporaryDir dir;
    QProcess process;
    quint16 listenPort = 0;
};

// A port on which nothing listens.
inline quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// adb's client reads where its server is from these; each test sets what it needs.
inline void forgetServerVariables()
{
    for (const char* variable :
         {"ADB_SERVER_SOCKET", "ANDROID_ADB_SERVER_ADDRESS", "ANDROID_ADB_SERVER_PORT"}) {
        qunsetenv(variable);
    }
}

// The client's key and files land in the given folder, not in a developer's home.
inline void useHome(const QTemporaryDir& home)
{
    qputenv("HOME", QFile::encodeName(home.path()));
}

// A HOME in which adb's server cannot make its folder, even for root: below a plain file in
// place. No server runs at the port adb is given. Returns that HOME, or nothing on failure.
inline QString useUnwritableHome(const QTemporaryDir& place)
{
    QFile file(place.filePath("file"));
    if (!file.open(QIODevice::WriteOnly)) {
        return QString();
    }
    file.close();
    const QString home = place.filePath("file/home");
    qputenv("HOME", QFile::encodeName(home));
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(closedPort()));
    return home;
}
