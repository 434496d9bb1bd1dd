#include "adbserveraddress.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

// adb's own integer reader: blanks before, "0x" for hex, else decimal (so "027019" is 27019),
// nothing after.
bool adbParseInt(const std::string& text, long long min, long long max, long long& value)
{
    const char* s = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*s))) {
        ++s;
    }
    const int base = (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? 16 : 10;
    errno = 0;
    char* end = nullptr;
    const long long result = std::strtoll(s, &end, base);
    if (errno != 0 || end == s || *end != '\0' || result < min || result > max) {
        return false;
    }
    value = result;
    return true;
}

// sscanf("%d"), as adb reads the port after a host: blanks and a sign before, anything after.
bool scanInt(const std::string& text, long long& value)
{
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long result = std::strtol(s, &end, 10);
    if (end == s) {
        return false;
    }
    value = errno == ERANGE ? (result < 0 ? LLONG_MIN : LLONG_MAX) : result;
    return true;
}

AdbServerAddress rejected(const QString& source, const QString& reason)
{
    AdbServerAddress address;
    address.kind = AdbServerAddress::Rejected;
    address.port = 0;
    address.source = source;
    address.reason = reason;
    return address;
}

// "HOST", "HOST:PORT", "[V6]:PORT" or a bare IPv6 address; without a port adb 29 takes 5555.
bool parseNetAddress(const std::string& address, std::string& host, long long& port,
                     std::string& error)
{
    port = 5555;
    const auto colons = std::count(address.begin(), address.end(), ':');
    const auto dots = std::count(address.begin(), address.end(), '.');
    std::string portText;
    bool sawPort = false;
    if (!address.empty() && address[0] == '[') {
        if (address.rfind("]:") == std::string::npos) {
            error = "bad IPv6 address '" + address + "'";
            return false;
        }
        host = address.substr(1, address.find("]:") - 1);
        portText = address.substr(address.rfind("]:") + 2);
        sawPort = true;
    } else if (dots == 0 && colons >= 2 && colons <= 7) {
        host = address;
    } else if (colons <= 1) {
        const auto colon = address.find(':');
        host = address.substr(0, colon);
        if (colon != std::string::npos) {
            portText = address.substr(colon + 1);
            sawPort = true;
        }
    }
    if (host.empty()) {
        error = "no host in '" + address + "'";
        return false;
    }
    if (sawPort && (!scanInt(portText, port) || port <= 0 || port > 65535)) {
        error = "bad port number '" + portText + "' in '" + address + "'";
        return false;
    }
    return true;
}

AdbServerAddress fromSocketName(const std::string& socketName, const QString& source)
{
    if (socketName.rfind("tcp:", 0) == 0) {
        const std::string rest = socketName.substr(4);
        long long port = 0;
        std::string host;
        if (adbParseInt(rest, INT_MIN, INT_MAX, port)) {
            if (port < 0 || port > 65535) {
                return rejected(source, QStringLiteral("bad port number '%1'").arg(port));
            }
        } else {
            std::string error;
            if (!parseNetAddress(rest, host, port, error)) {
                return rejected(source, QString::fromStdString(error));
            }
        }
        AdbServerAddress address;
        address.host = QString::fromStdString(host);
        address.port = static_cast<quint16>(port);
        address.source = source;
        return address;
    }
    struct LocalType
    {
        const char* prefix;
        AdbServerAddress::Kind kind;
        bool available;
    };
    // On a Linux host "local:" is a socket file, and reserved sockets exist only on the device.
    static const LocalType types[] = {
        {"local:", AdbServerAddress::LocalFilesystem, true},
        {"localreserved:", AdbServerAddress::LocalFilesystem, false},
        {"localabstract:", AdbServerAddress::LocalAbstract, true},
        {"localfilesystem:", AdbServerAddress::LocalFilesystem, true},
    };
    for (const LocalType& type : types) {
        const std::string prefix = type.prefix;
        if (socketName.rfind(prefix, 0) != 0) {
            continue;
        }
        if (!type.available) {
            return rejected(source,
                            QStringLiteral("socket type %1 is unavailable on this platform")
                                .arg(QString::fromStdString(prefix.substr(0, prefix.size() - 1))));
        }
        AdbServerAddress address;
        address.kind = type.kind;
        address.port = 0;
        address.name = QString::fromStdString(socketName.substr(prefix.size()));
        address.source = source;
        return address;
    }
    return rejected(source, QStringLiteral("not a kind of socket adb knows: %1")
                                .arg(QString::fromStdString(socketName)));
}

} // namespace

bool AdbServerAddress::isLocal() const
{
    switch (kind) {
    case Tcp:
        return host.isEmpty() || host == QLatin1String("localhost");
    case LocalAbstract:
    case LocalFilesystem:
        return true;
    case Rejected:
        break;
    }
    return false;
}

QString AdbServerAddress::where() const
{
    switch (kind) {
    case Tcp:
        if (isLocal()) {
            return QStringLiteral("port %1").arg(port);
        }
        return (host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2")
                                                : QStringLiteral("%1:%2"))
            .arg(host)
            .arg(port);
    case LocalAbstract:
        return QStringLiteral("socket @%1").arg(name);
    case LocalFilesystem:
        return QStringLiteral("socket %1").arg(name);
    case Rejected:
        break;
    }
    return QStringLiteral("%1 (%2)").arg(source, reason);
}

AdbServerAddress adbServerAddress(const QProcessEnvironment& environment)
{
    const QString socketVariable = QStringLiteral("ADB_SERVER_SOCKET");
    if (environment.contains(socketVariable)) {
        // Set but empty counts as set: adb then fails on the empty socket name.
        return fromSocketName(environment.value(socketVariable).toStdString(), socketVariable);
    }
    const QString portVariable = QStringLiteral("ANDROID_ADB_SERVER_PORT");
    const QString hostVariable = QStringLiteral("ANDROID_ADB_SERVER_ADDRESS");
    long long port = 5037;
    const std::string portText = environment.value(portVariable).toStdString();
    if (!portText.empty() && !adbParseInt(portText, 1, 65535, port)) {
        return rejected(portVariable,
                        QStringLiteral("$ANDROID_ADB_SERVER_PORT must be a positive number less "
                                       "than 65535: got \"%1\"")
                            .arg(QString::fromStdString(portText)));
    }
    QString source = portText.empty() ? QString() : portVariable;
    std::string socketName;
    if (environment.contains(hostVariable)) {
        socketName =
            "tcp:" + environment.value(hostVariable).toStdString() + ":" + std::to_string(port);
        source = hostVariable;
    } else {
        socketName = "tcp:" + std::to_string(port);
    }
    return fromSocketName(socketName, source);
}

AdbServerAddress adbServerAddress()
{
    return adbServerAddress(QProcessEnvironment::systemEnvironment());
}
