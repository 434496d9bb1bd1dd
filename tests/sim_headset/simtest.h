#pragma once

// What the tests of the simulated headset's pieces share: a shell session run to its end, a
// storage folder with links out of it, and the host's side of the wire.
#include "apkbuilder.h"
#include "headset.h"
#include "shellsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace simtest {

using namespace sim;

// A package that installs as `package`.
inline std::string packageApk(const std::string& package, bool deflate = true)
{
    testapk::Manifest manifest;
    manifest.package = package;
    return testapk::apk(manifest, deflate);
}

inline QByteArray bytes(const std::string& s)
{
    return QByteArray::fromStdString(s);
}

inline QStringList sorted(const std::set<std::string>& names)
{
    QStringList list;
    for (const std::string& n : names) {
        list << QString::fromStdString(n);
    }
    return list;
}

// Runs a session to its end (or until `ceilingMs`) and keeps what it said.
struct SessionRun
{
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
    bool dropped = false;
    std::unique_ptr<ShellSession> session;

    SessionRun(Headset& headset, const QByteArray& line)
    {
        ShellSession::Callbacks callbacks;
        callbacks.output = [this](int fd, const std::string& text) {
            (fd == 2 ? err : out) += bytes(text);
        };
        callbacks.finished = [this](int code) { exitCode = code; };
        callbacks.dropConnection = [this] { dropped = true; };
        session = std::make_unique<ShellSession>(headset, line.toStdString(), callbacks);
        session->start();
    }
};

// Plain files and folders with links that point out of the storage folder.
struct StorageTree
{
    QTemporaryDir tmp;
    QString store() const { return tmp.path() + QStringLiteral("/store"); }
    QString path(const QString& relative) const { return tmp.path() + '/' + relative; }

    StorageTree()
    {
        QDir root(tmp.path());
        for (const char* dir : {"store/d/e", "store/empty", "outside/sub"}) {
            root.mkpath(QString::fromLatin1(dir));
        }
        for (const char* file : {"store/a.txt", "store/d/x.txt", "store/d/e/y.txt",
                                 "outside/keep.txt", "outside/sub/z.txt", "store.txt"}) {
            QFile f(path(QString::fromLatin1(file)));
            f.open(QIODevice::WriteOnly);
            f.write("data");
        }
        QFile::link(path(QStringLiteral("outside")), path(QStringLiteral("store/link_out")));
        QFile::link(path(QStringLiteral("outside/keep.txt")),
                    path(QStringLiteral("store/link_file")));
        QFile::link(path(QStringLiteral("outside/sub")), path(QStringLiteral("store/d/e/link_in")));
    }

    bool exists(const QString& relative) const
    {
        return QFileInfo(path(relative)).exists() || QFileInfo(path(relative)).isSymLink();
    }
};

inline bool waitFor(const std::function<bool()>& condition, int ceilingMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ceilingMs) {
            return false;
        }
        QTest::qWait(2);
    }
    return true;
}

struct Message
{
    uint32_t command = 0;
    uint32_t arg0 = 0;
    uint32_t arg1 = 0;
    QByteArray data;
};

// The host's side of the wire, for checks that the real client cannot make.
class WireHost
{
public:
    explicit WireHost(quint16 port) { socket_.connectToHost(QHostAddress::LocalHost, port); }

    void send(uint32_t command, uint32_t arg0, uint32_t arg1, const QByteArray& data = {})
    {
        uint32_t sum = 0;
        for (const char c : data) {
            sum += static_cast<uint8_t>(c);
        }
        const std::string header = testapk::le32(command) + testapk::le32(arg0) +
                                   testapk::le32(arg1) +
                                   testapk::le32(static_cast<uint32_t>(data.size())) +
                                   testapk::le32(sum) + testapk::le32(command ^ 0xffffffffu);
        socket_.write(header.data(), static_cast<qint64>(header.size()));
        socket_.write(data);
    }

    void sendRaw(const QByteArray& raw) { socket_.write(raw); }

    bool read(Message& message)
    {
        const bool complete = waitFor([this] {
            buffer_ += socket_.readAll();
            return buffer_.size() >= 24 && buffer_.size() >= 24 + static_cast<int>(u32(12));
        });
        if (!complete) {
            return false;
        }
        message.command = u32(0);
        message.arg0 = u32(4);
        message.arg1 = u32(8);
        const int length = static_cast<int>(u32(12));
        message.data = buffer_.mid(24, length);
        buffer_.remove(0, 24 + length);
        return true;
    }

    bool disconnected()
    {
        return waitFor([this] {
            socket_.readAll();
            return socket_.state() == QAbstractSocket::UnconnectedState;
        });
    }

private:
    uint32_t u32(int at) const
    {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) {
            v = (v << 8) | static_cast<uint8_t>(buffer_[at + i]);
        }
        return v;
    }

    QTcpSocket socket_;
    QByteArray buffer_;
};

inline QByteArray shellPacket(char id, const QByteArray& data)
{
    return QByteArray(1, id) + bytes(testapk::le32(static_cast<uint32_t>(data.size()))) + data;
}

} // namespace simtest
