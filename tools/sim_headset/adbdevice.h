#pragma once

#include "headset.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTcpServer>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QTcpSocket;

namespace sim {

class ShellSession;

namespace adb {
constexpr uint32_t kCnxn = 0x4e584e43;
constexpr uint32_t kAuth = 0x48545541;
constexpr uint32_t kOpen = 0x4e45504f;
constexpr uint32_t kOkay = 0x59414b4f;
constexpr uint32_t kClse = 0x45534c43;
constexpr uint32_t kWrte = 0x45545257;
constexpr uint32_t kVersion = 0x01000001;
constexpr uint32_t kMaxPayload = 1u << 20;
constexpr size_t kHeaderSize = 24;
constexpr uint32_t kAuthToken = 1;
constexpr uint32_t kAuthSignature = 2;
constexpr uint32_t kAuthPublicKey = 3;
} // namespace adb

// Accepts the host's TCP connections on 127.0.0.1 and serves each as a headset would.
class AdbDevice : public QObject
{
    Q_OBJECT
public:
    explicit AdbDevice(Headset& headset, QObject* parent = nullptr);
    bool listen(quint16 port);
    quint16 port() const { return port_; }
    QString errorString() const { return server_.errorString(); }
    // As if the cable were pulled: every connection closes and none is taken until plug().
    void unplug();
    bool plug();

private:
    void onNewConnection();

    Headset& headset_;
    QTcpServer server_;
    quint16 port_ = 0;
};

// One transport: the handshake, then streams, each one WRTE in flight per direction.
class AdbConnection : public QObject
{
    Q_OBJECT
public:
    AdbConnection(Headset& headset, QTcpSocket* socket, std::function<void()> unplugHeadset,
                  QObject* parent = nullptr);
    ~AdbConnection() override;
    void drop();

private:
    struct Stream
    {
        uint32_t localId = 0;
        uint32_t hostId = 0;
        bool shellProtocol = false;
        ShellSession* session = nullptr;
        QByteArray pending;
        bool awaitingOkay = false;
        bool finished = false;
        QByteArray shellInput; // an incomplete shell protocol packet from the host
        // For a package taken in at a set rate: since when, and how much so far.
        QElapsedTimer rateClock;
        uint64_t rateBytes = 0;
    };

    void onReadyRead();
    void handle(uint32_t command, uint32_t arg0, uint32_t arg1, const QByteArray& data);
    void handleConnect(uint32_t maxData);
    void handleAuth(uint32_t type);
    void open(uint32_t hostId, const std::string& service);
    void deliver(uint32_t localId, const QByteArray& data);
    void queueOutput(uint32_t localId, int fd, const std::string& bytes);
    void queueExit(uint32_t localId, int code);
    void pump(uint32_t localId);
    void closeStream(uint32_t localId);
    void send(uint32_t command, uint32_t arg0, uint32_t arg1, const QByteArray& data = {});
    void sendAuthToken();
    void takeInMetered(uint32_t localId, uint32_t hostId, const QByteArray& data);
    void goOnline();
    bool mustAskFirst() const;

    Headset& headset_;
    QTcpSocket* socket_;
    std::function<void()> unplugHeadset_;
    QByteArray input_;
    bool promptShown_ = false;
    bool online_ = false;
    bool dead_ = false;
    uint32_t sendMax_ = adb::kMaxPayload;
    uint32_t nextId_ = 1;
    std::map<uint32_t, Stream> streams_;
};

} // namespace sim
