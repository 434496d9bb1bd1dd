#include "adbdevice.h"

#include "shellsession.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

const char* const kBanner = "device::ro.product.name=vr_sim;ro.product.model=Quest;"
                            "ro.product.device=vr_sim;features=shell_v2,cmd";

// Shell protocol packet ids.
constexpr char kStdin = 0;
constexpr char kStdout = 1;
constexpr char kStderr = 2;
constexpr char kExit = 3;
constexpr char kCloseStdin = 4;

void putU32(char* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

uint32_t getU32(const char* in)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<uint8_t>(in[i]);
    }
    return value;
}

// One line per event on stdout, flushed, so that a test can follow along.
void report(const char* what, const std::string& detail)
{
    std::string line;
    for (const char c : detail) {
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else {
            line += c;
        }
    }
    std::printf("%s %s\n", what, line.c_str());
    std::fflush(stdout);
}

} // namespace

AdbDevice::AdbDevice(Headset& headset, QObject* parent) : QObject(parent), headset_(headset)
{
    connect(&server_, &QTcpServer::newConnection, this, &AdbDevice::onNewConnection);
}

bool AdbDevice::listen(quint16 port)
{
    return server_.listen(QHostAddress::LocalHost, port);
}

void AdbDevice::onNewConnection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        new AdbConnection(headset_, socket, this);
    }
}

AdbConnection::AdbConnection(Headset& headset, QTcpSocket* socket, QObject* parent)
    : QObject(parent), headset_(headset), socket_(socket)
{
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &AdbConnection::onReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        dead_ = true;
        deleteLater();
    });
}

AdbConnection::~AdbConnection()
{
    for (auto& entry : streams_) {
        entry.second.session->cancel();
    }
}

void AdbConnection::onReadyRead()
{
    input_ += socket_->readAll();
    int at = 0;
    while (!dead_ && input_.size() - at >= static_cast<int>(adb::kHeaderSize)) {
        const char* header = input_.constData() + at;
        const uint32_t command = getU32(header);
        const uint32_t arg0 = getU32(header + 4);
        const uint32_t arg1 = getU32(header + 8);
        const uint32_t length = getU32(header + 12);
        const uint32_t magic = getU32(header + 20);
        if (magic != (command ^ 0xffffffffu) || length > adb::kMaxPayload) {
            std::fprintf(stderr, "sim_headset: bad message header, closing the connection\n");
            drop();
            return;
        }
        if (input_.size() - at < static_cast<int>(adb::kHeaderSize + length)) {
            break;
        }
        if (online_ && length > headset_.config.maxPayload) {
            std::fprintf(stderr,
                         "sim_headset: the host sent %u bytes, more than the %u advertised\n",
                         length, headset_.config.maxPayload);
        }
        const QByteArray data =
            input_.mid(at + static_cast<int>(adb::kHeaderSize), static_cast<int>(length));
        at += static_cast<int>(adb::kHeaderSize + length);
        handle(command, arg0, arg1, data);
    }
    if (!dead_) {
        input_.remove(0, at);
    }
}

void AdbConnection::send(uint32_t command, uint32_t arg0, uint32_t arg1, const QByteArray& data)
{
    char header[adb::kHeaderSize];
    uint32_t sum = 0;
    for (const char c : data) {
        sum += static_cast<uint8_t>(c);
    }
    putU32(header, command);
    putU32(header + 4, arg0);
    putU32(header + 8, arg1);
    putU32(header + 12, static_cast<uint32_t>(data.size()));
    putU32(header + 16, sum);
    putU32(header + 20, command ^ 0xffffffffu);
    socket_->write(header, sizeof header);
    if (!data.isEmpty()) {
        socket_->write(data);
    }
}

void AdbConnection::drop()
{
    dead_ = true;
    report("drop", "connection");
    socket_->abort();
    deleteLater();
}

void AdbConnection::handle(uint32_t command, uint32_t arg0, uint32_t arg1, const QByteArray& data)
{
    switch (command) {
    case adb::kCnxn:
        handleConnect(arg1);
        return;
    case adb::kAuth:
        handleAuth(arg0);
        return;
    default:
        break;
    }
    if (!online_) {
        return; // nothing but the handshake before the host is let in
    }
    switch (command) {
    case adb::kOpen: {
        // adbd reads the name as a C string.
        const int nul = data.indexOf('\0');
        open(arg0, (nul < 0 ? data : data.left(nul)).toStdString());
        return;
    }
    case adb::kOkay: {
        const auto found = streams_.find(arg1);
        if (found != streams_.end() && found->second.hostId == arg0) {
            found->second.awaitingOkay = false;
            pump(arg1);
        }
        return;
    }
    case adb::kWrte:
        if (streams_.count(arg1) != 0 && streams_[arg1].hostId == arg0) {
            deliver(arg1, data);
            // Acknowledged once taken in, unless taking it in closed the stream or the line.
            if (!dead_ && streams_.count(arg1) != 0) {
                send(adb::kOkay, arg1, arg0);
            }
        }
        return;
    case adb::kClse:
        // The host also answers our own CLSE; those ids are gone already.
        closeStream(arg1);
        return;
    default:
        return;
    }
}

void AdbConnection::handleConnect(uint32_t maxData)
{
    sendMax_ = std::max<uint32_t>(1, std::min(maxData, headset_.config.maxPayload));
    if (headset_.config.unauthorized) {
        sendAuthToken();
        return;
    }
    online_ = true;
    send(adb::kCnxn, adb::kVersion, headset_.config.maxPayload, QByteArray(kBanner));
}

void AdbConnection::handleAuth(uint32_t type)
{
    if (!headset_.config.unauthorized) {
        return;
    }
    // Every signature is rejected with a fresh token; a public key is simply never accepted.
    if (type == adb::kAuthSignature) {
        sendAuthToken();
    }
}

void AdbConnection::sendAuthToken()
{
    QByteArray token(20, '\0');
    for (char& c : token) {
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    }
    send(adb::kAuth, adb::kAuthToken, 0, token);
}

void AdbConnection::open(uint32_t hostId, const std::string& service)
{
    bool shellProtocol = false;
    std::string command;
    bool known = false;
    if (service.rfind("shell:", 0) == 0) {
        command = service.substr(6);
        known = true;
    } else if (service.rfind("shell,", 0) == 0) {
        const size_t colon = service.find(':');
        if (colon != std::string::npos) {
            const std::string options = "," + service.substr(6, colon - 6) + ",";
            shellProtocol = options.find(",v2,") != std::string::npos;
            command = service.substr(colon + 1);
            known = true;
        }
    } else if (service.rfind("exec:", 0) == 0) {
        command = service.substr(5);
        known = true;
    }
    // An interactive shell (no command) is not simulated.
    if (!known || command.empty() || hostId == 0) {
        report("refuse", service);
        send(adb::kClse, 0, hostId);
        return;
    }
    report("open", service);
    const uint32_t localId = nextId_++;
    Stream& stream = streams_[localId];
    stream.localId = localId;
    stream.hostId = hostId;
    stream.shellProtocol = shellProtocol;
    ShellSession::Callbacks callbacks;
    callbacks.output = [this, localId](int fd, const std::string& bytes) {
        queueOutput(localId, fd, bytes);
    };
    callbacks.finished = [this, localId](int code) { queueExit(localId, code); };
    callbacks.dropConnection = [this] { drop(); };
    stream.session = new ShellSession(headset_, command, std::move(callbacks), this);
    send(adb::kOkay, localId, hostId);
    stream.session->start();
}

void AdbConnection::deliver(uint32_t localId, const QByteArray& data)
{
    Stream& stream = streams_[localId];
    if (!stream.shellProtocol) {
        stream.session->feedInput(data.toStdString());
        return;
    }
    stream.shellInput += data;
    while (!dead_) {
        const auto found = streams_.find(localId);
        if (found == streams_.end()) {
            return;
        }
        QByteArray& buffer = found->second.shellInput;
        if (buffer.size() < 5) {
            return;
        }
        const uint32_t length = getU32(buffer.constData() + 1);
        if (static_cast<uint32_t>(buffer.size() - 5) < length) {
            return;
        }
        const char id = buffer[0];
        const std::string payload = buffer.mid(5, static_cast<int>(length)).toStdString();
        buffer.remove(0, static_cast<int>(5 + length));
        ShellSession* session = found->second.session;
        if (id == kStdin) {
            session->feedInput(payload);
        } else if (id == kCloseStdin) {
            session->endInput();
        }
        // Window size changes and anything else do not matter without a terminal.
    }
}

void AdbConnection::queueOutput(uint32_t localId, int fd, const std::string& bytes)
{
    const auto found = streams_.find(localId);
    if (found == streams_.end()) {
        return;
    }
    Stream& stream = found->second;
    if (!stream.shellProtocol) {
        stream.pending.append(bytes.data(), static_cast<int>(bytes.size()));
    } else {
        // Packets sized so that each fits one WRTE with its header.
        const size_t room = sendMax_ > 5 ? sendMax_ - 5 : 1;
        for (size_t at = 0; at < bytes.size(); at += room) {
            const size_t size = std::min(room, bytes.size() - at);
            char header[5];
            header[0] = fd == 2 ? kStderr : kStdout;
            putU32(header + 1, static_cast<uint32_t>(size));
            stream.pending.append(header, 5);
            stream.pending.append(bytes.data() + at, static_cast<int>(size));
        }
    }
    pump(localId);
}

void AdbConnection::queueExit(uint32_t localId, int code)
{
    const auto found = streams_.find(localId);
    if (found == streams_.end()) {
        return;
    }
    Stream& stream = found->second;
    if (stream.shellProtocol) {
        char packet[6] = {kExit, 1, 0, 0, 0, static_cast<char>(code & 0xff)};
        stream.pending.append(packet, 6);
    }
    stream.finished = true;
    pump(localId);
}

void AdbConnection::pump(uint32_t localId)
{
    const auto found = streams_.find(localId);
    if (dead_ || found == streams_.end()) {
        return;
    }
    Stream& stream = found->second;
    if (stream.awaitingOkay) {
        return;
    }
    if (!stream.pending.isEmpty()) {
        const int size = static_cast<int>(
            std::min<uint32_t>(sendMax_, static_cast<uint32_t>(stream.pending.size())));
        send(adb::kWrte, stream.localId, stream.hostId, stream.pending.left(size));
        stream.pending.remove(0, size);
        stream.awaitingOkay = true;
        return;
    }
    if (stream.finished) {
        send(adb::kClse, stream.localId, stream.hostId);
        closeStream(localId);
    }
}

void AdbConnection::closeStream(uint32_t localId)
{
    const auto found = streams_.find(localId);
    if (found == streams_.end()) {
        return;
    }
    found->second.session->cancel();
    found->second.session->deleteLater();
    streams_.erase(found);
}

} // namespace sim
