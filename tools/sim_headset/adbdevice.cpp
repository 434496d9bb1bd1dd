/*
 * Plays the headset's end of the adb protocol on a loopback TCP port. AdbDevice accepts sockets
 * and gives each an AdbConnection, which cuts the bytes into messages, settles the handshake and
 * then runs a ShellSession for each service the host opens. Host data reaches the session through
 * deliver(); its output is queued in the stream, and pump() sends one piece per OKAY from the
 * host. A session or a send can close its stream or drop the whole connection, so code that goes
 * on after such a call checks dead_ and looks the stream up again by its id.
 */
#include "adbdevice.h"

#include "shellsession.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

// The shell_v2 feature tells the host that it may open "shell,v2" services, whose packets
// deliver() and queueOutput() handle.
QByteArray banner(const HeadsetConfig& config)
{
    const QByteArray product = QByteArray::fromStdString(config.product);
    return "device::ro.product.name=" + product +
           ";ro.product.model=" + QByteArray::fromStdString(config.model) +
           ";ro.product.device=" + product + ";features=shell_v2,cmd";
}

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
        // The cast to uint8_t keeps a byte above 0x7f from being sign-extended over the higher
        // ones. The lowest byte comes first on the wire: 2c 01 00 00 reads as 300.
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
    if (!server_.listen(QHostAddress::LocalHost, port)) {
        return false;
    }
    // Kept for plug(): after a start with port 0 the headset must come back on the port it was
    // given, or its serial would change.
    port_ = server_.serverPort();
    return true;
}

void AdbDevice::unplug()
{
    report("unplug", "headset");
    // Closed before the connections are dropped, so that a host cannot reconnect in between.
    // drop() deletes a connection later, not at once, so the pointers in the list stay valid
    // through the loop.
    server_.close();
    for (AdbConnection* connection : findChildren<AdbConnection*>()) {
        connection->drop();
    }
}

bool AdbDevice::plug()
{
    if (server_.isListening()) {
        return true;
    }
    const bool listening = server_.listen(QHostAddress::LocalHost, port_);
    report("plug", listening ? "headset" : server_.errorString().toStdString());
    return listening;
}

void AdbDevice::onNewConnection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        new AdbConnection(
            headset_, socket, [this] { unplug(); }, this);
    }
}

AdbConnection::AdbConnection(Headset& headset, QTcpSocket* socket,
                             std::function<void()> unplugHeadset, QObject* parent)
    : QObject(parent), headset_(headset), socket_(socket), unplugHeadset_(std::move(unplugHeadset))
{
    // The socket arrives as a child of the server. Owned by the connection instead, it lives
    // exactly as long as the object that uses it.
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &AdbConnection::onReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        dead_ = true;
        deleteLater();
    });
}

AdbConnection::~AdbConnection()
{
    // The sessions' callbacks use this object, so they are cancelled while its members still
    // exist.
    for (auto& entry : streams_) {
        entry.second.session->cancel();
    }
}

// TCP keeps no message borders, so one call may bring part of a message or several. Whole ones are
// handled in turn, and the rest stays in input_ for the next call: with 30 bytes there and a
// header announcing 10 of payload, 34 are needed and the loop waits.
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
        // The last header field is the command with its bits flipped. After a mismatch the next
        // message's start cannot be found, so the connection ends. The length is bounded before
        // any payload is waited for, which also keeps the sums below in range.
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
    if (dead_) {
        return;
    }
    // Set before anything else, as callers further up the stack test it to stop. For their sake
    // too the object is deleted later, since drop() can run inside handle() or a session's
    // callback.
    dead_ = true;
    report("drop", "connection");
    // What was sent so far still reaches the host, as it would before a cable is pulled.
    socket_->flush();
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
        // The host names its own stream id in arg0 and ours in arg1. Both must match before an
        // OKAY releases the next piece of output.
        const auto found = streams_.find(arg1);
        if (found != streams_.end() && found->second.hostId == arg0) {
            found->second.awaitingOkay = false;
            pump(arg1);
        }
        return;
    }
    case adb::kWrte:
        // The count comes first because streams_[arg1] would add an empty stream for an unknown
        // id.
        if (streams_.count(arg1) != 0 && streams_[arg1].hostId == arg0) {
            if (headset_.config.installBytesPerSecond > 0 &&
                streams_[arg1].session->receivingPackage()) {
                takeInMetered(arg1, arg0, data);
                return;
            }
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

// Each chunk is taken in when the rate says it has arrived. The host sends the next one only
// after this chunk's OKAY, so holding it back sets the pace.
void AdbConnection::takeInMetered(uint32_t localId, uint32_t hostId, const QByteArray& data)
{
    Stream& stream = streams_[localId];
    if (!stream.rateClock.isValid()) {
        stream.rateClock.start();
    }
    stream.rateBytes += static_cast<uint64_t>(data.size());
    // Due times come from all bytes since the first chunk, so a late timer does not slow the
    // chunks after it. At 1000000 bytes per second, 262144 bytes are due at 262 ms; with 200 ms
    // gone, the wait is 62 ms. The caller has checked that the rate is not zero.
    const auto dueMs =
        static_cast<qint64>(stream.rateBytes * 1000 / headset_.config.installBytesPerSecond);
    const qint64 waitMs = std::max<qint64>(0, dueMs - stream.rateClock.elapsed());
    QTimer::singleShot(static_cast<int>(waitMs), Qt::PreciseTimer, this,
                       [this, localId, hostId, data] {
                           // The stream may have closed during the wait, so it is looked up again
                           // instead of keeping the reference.
                           const auto found = streams_.find(localId);
                           if (dead_ || found == streams_.end() || found->second.hostId != hostId) {
                               return;
                           }
                           deliver(localId, data);
                           if (!dead_ && streams_.count(localId) != 0) {
                               send(adb::kOkay, localId, hostId);
                           }
                       });
}

// A negative authorizeAfterMs means no prompt at all. The acceptance is kept in the headset, not
// in the connection, so a host that reconnects after it goes online without being asked again.
bool AdbConnection::mustAskFirst() const
{
    return headset_.config.unauthorized ||
           (headset_.config.authorizeAfterMs >= 0 && !headset_.hostAccepted);
}

void AdbConnection::handleConnect(uint32_t maxData)
{
    // The smaller limit of the two sides holds: 1048576 from the host and 262144 here give 262144.
    // At least 1, because with 0 pump() would send empty pieces and its queue would never shrink.
    sendMax_ = std::max<uint32_t>(1, std::min(maxData, headset_.config.maxPayload));
    if (mustAskFirst()) {
        sendAuthToken();
        return;
    }
    goOnline();
}

void AdbConnection::goOnline()
{
    online_ = true;
    send(adb::kCnxn, adb::kVersion, headset_.config.maxPayload, banner(headset_.config));
}

void AdbConnection::handleAuth(uint32_t type)
{
    if (online_ || !mustAskFirst()) {
        return;
    }
    // Every signature is rejected with a fresh token.
    if (type == adb::kAuthSignature) {
        sendAuthToken();
        return;
    }
    // The public key puts up the prompt; an --unauthorized headset never answers it.
    if (type != adb::kAuthPublicKey || headset_.config.unauthorized || promptShown_) {
        return;
    }
    // A public key sent again finds this set and starts no second timer. The delay below is not
    // negative here, as mustAskFirst() has already ruled that out for a headset that can be
    // authorized.
    promptShown_ = true;
    report("prompt", "allow USB debugging");
    QTimer::singleShot(headset_.config.authorizeAfterMs, Qt::PreciseTimer, this, [this] {
        if (dead_) {
            return;
        }
        headset_.hostAccepted = true;
        report("authorized", "host");
        goOnline();
    });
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
            // Commas around the list make the search match whole options: "shell,v2,raw:pm list"
            // gives ",v2,raw," and the command "pm list", while "v20" would not count as v2.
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
    // The callbacks hold the id, not the stream, which may be gone when they run.
    callbacks.output = [this, localId](int fd, const std::string& bytes) {
        queueOutput(localId, fd, bytes);
    };
    callbacks.finished = [this, localId](int code) { queueExit(localId, code); };
    callbacks.dropConnection = [this] { drop(); };
    callbacks.unplugHeadset = unplugHeadset_;
    stream.session = new ShellSession(headset_, command, std::move(callbacks), this);
    // The OKAY tells the host our id and has to go out before the session starts, since that may
    // produce output at once.
    send(adb::kOkay, localId, hostId);
    stream.session->start();
}

// Without the shell protocol the bytes are plain input. With it they form packets of an id byte, a
// four-byte length and the payload, which may be split over several messages: 00 03 00 00 00 and
// "abc" feed "abc" and take 8 bytes off the buffer.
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
        // Taken off before the session is fed, as feeding it may erase the stream and this buffer
        // with it.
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
        // With a sendMax_ of 4096 the room is 4091, so 10000 bytes become packets of 4091, 4091
        // and 1818.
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
        // Id, a length of 1 and the low byte of the code, so 256 arrives as 0 and -1 as 255. A
        // stream without the shell protocol just closes and tells no code.
        char packet[6] = {kExit, 1, 0, 0, 0, static_cast<char>(code & 0xff)};
        stream.pending.append(packet, 6);
    }
    stream.finished = true;
    pump(localId);
}

// Sends at most one piece and then waits for its OKAY, which calls this again. With 10000 bytes
// pending and a sendMax_ of 4096, pieces of 4096, 4096 and 1808 go out; a finished stream is
// closed only after the last one's OKAY, so no output is lost behind the CLSE.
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
        // Asked before closeStream() erases the stream. Unplugging comes last because it drops
        // this connection too.
        const bool thenUnplug = stream.session->unplugsWhenDone();
        closeStream(localId);
        if (thenUnplug && unplugHeadset_) {
            unplugHeadset_();
        }
    }
}

void AdbConnection::closeStream(uint32_t localId)
{
    const auto found = streams_.find(localId);
    if (found == streams_.end()) {
        return;
    }
    // Deleted later, not here, because this can run inside the session's own finished callback, by
    // way of queueExit() and pump(). Nothing is sent to the host; pump() sends its CLSE before
    // calling.
    found->second.session->cancel();
    found->second.session->deleteLater();
    streams_.erase(found);
}

} // namespace sim
