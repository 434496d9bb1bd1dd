#include "devicelines.h"

#include "adbtext.h"

#include <algorithm>

namespace {

bool isAsciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool isAttribute(const QStringRef& word)
{
    for (const char* key : {"usb:", "product:", "model:", "device:", "transport_id:"}) {
        if (word.startsWith(QLatin1String(key))) {
            return true;
        }
    }
    return false;
}

// Where the long listing's words begin, as adb appends them after the state: blanks and
// "key:value" words up to the end, taken from the right so that a long line costs its length
// once (a regular expression took the square of it). -1 when there are none; `end` is where the
// last one ends.
int attributesStart(const QStringRef& rest, int& end)
{
    end = rest.size();
    if (end > 0 && rest[end - 1] == QLatin1Char('\n')) {
        --end;
    }
    int wordsEnd = end;
    while (wordsEnd > 0 && rest[wordsEnd - 1] == QLatin1Char(' ')) {
        --wordsEnd;
    }
    int start = -1;
    for (int at = wordsEnd;;) {
        int word = at;
        while (word > 0 && !isAsciiSpace(rest[word - 1])) {
            --word;
        }
        int blanks = word;
        while (blanks > 0 && rest[blanks - 1] == QLatin1Char(' ')) {
            --blanks;
        }
        if (blanks == word || !isAttribute(rest.mid(word, at - word))) {
            break;
        }
        start = blanks;
        at = blanks;
    }
    // The state before them is one line.
    if (start >= 0 && rest.left(start).contains(QLatin1Char('\n'))) {
        return -1;
    }
    end = wordsEnd;
    return start;
}

// A line without a TAB as "^\s*(\S+) +(.*)$" reads it: blanks, a word, at least one space, and
// the rest of a line (a final newline is not part of it). By hand, because this runs on every
// listing's header and a regular expression engine would stay in the idle program's memory.
bool splitAtBlanks(const QStringRef& line, QStringRef& word, QStringRef& rest)
{
    const int size = line.size();
    int at = 0;
    while (at < size && isAsciiSpace(line[at])) {
        ++at;
    }
    const int wordStart = at;
    while (at < size && !isAsciiSpace(line[at])) {
        ++at;
    }
    if (at == wordStart || at == size || line[at] != QLatin1Char(' ')) {
        return false;
    }
    word = line.mid(wordStart, at - wordStart);
    while (at < size && line[at] == QLatin1Char(' ')) {
        ++at;
    }
    const int newline = line.indexOf(QLatin1Char('\n'), at);
    if (newline >= 0 && newline != size - 1) {
        return false;
    }
    rest = line.mid(at, (newline >= 0 ? newline : size) - at);
    return true;
}

// Read in place: a listing may hold tens of thousands of lines, and a copy of each costs more
// than reading it.
std::optional<DeviceLine> readDeviceLineAt(const QStringRef& line)
{
    DeviceLine device;
    QStringRef rest;
    const int tab = line.indexOf(QLatin1Char('\t'));
    if (tab >= 0) {
        device.serial = line.left(tab).toString();
        rest = line.mid(tab + 1);
    } else {
        QStringRef serial;
        if (!splitAtBlanks(line, serial, rest)) {
            return std::nullopt;
        }
        device.serial = serial.toString();
    }
    if (device.serial.isEmpty()) {
        return std::nullopt;
    }
    int end = 0;
    const int start = attributesStart(rest, end);
    if (start < 0) {
        if (tab < 0) {
            return std::nullopt;
        }
        device.state = rest.toString();
        return device;
    }
    device.state = rest.left(start).toString();
    for (int at = start; at < end;) {
        const int blank = rest.indexOf(QLatin1Char(' '), at);
        const int wordEnd = blank < 0 || blank > end ? end : blank;
        const QStringRef word = rest.mid(at, wordEnd - at);
        at = wordEnd + 1;
        if (word.startsWith(QLatin1String("model:"))) {
            device.model =
                word.mid(6).toString().replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
        } else if (word.startsWith(QLatin1String("transport_id:"))) {
            device.transportId = word.mid(13).toString();
        } else if (word.startsWith(QLatin1String("product:"))) {
            device.product = word.mid(8).toString();
        } else if (word.startsWith(QLatin1String("usb:"))) {
            device.usb = word.mid(4).toString();
        }
    }
    return device;
}

} // namespace

std::optional<DeviceLine> readDeviceLine(const QString& line)
{
    return readDeviceLineAt(QStringRef(&line));
}

QList<DeviceLine> readDeviceLines(const QString& text)
{
    QList<DeviceLine> devices;
    for (QStringRef line : text.splitRef(QLatin1Char('\n'))) {
        // The lines as linesOf() gives them.
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        if (std::optional<DeviceLine> device = readDeviceLineAt(line)) {
            devices.append(std::move(*device));
        }
    }
    return devices;
}

DeviceListing parseDeviceListing(const QString& output)
{
    return parseDeviceListing(output, QString());
}

DeviceListing parseDeviceListing(const QString& output, const QString& serial)
{
    QList<DeviceLine> devices = readDeviceLines(output);
    if (!serial.isEmpty()) {
        devices.erase(
            std::remove_if(devices.begin(), devices.end(),
                           [&](const DeviceLine& device) { return device.serial != serial; }),
            devices.end());
    }
    DeviceListing listing;
    listing.deviceCount = devices.size();
    listing.devices = devices;
    if (!devices.isEmpty()) {
        listing.serial = devices.first().serial;
        listing.state = devices.first().state;
    }
    return listing;
}

QString devicesListingText(const QList<DeviceLine>& devices)
{
    QString text = QStringLiteral("List of devices attached\n");
    for (const DeviceLine& device : devices) {
        text += device.serial + QLatin1Char('\t') + device.state + QLatin1Char('\n');
    }
    return text + QLatin1Char('\n');
}

QString readyHeadsetSerial(const DeviceListing& listing)
{
    return listing.deviceCount == 1 && listing.state == QLatin1String("device") ? listing.serial
                                                                                : QString();
}

QString modelFromLongListing(const QString& output, const QString& serial)
{
    for (const DeviceLine& device : readDeviceLines(output)) {
        if (device.serial == serial) {
            return device.model;
        }
    }
    return QString();
}

DeviceState classifyDeviceState(const QString& state)
{
    if (state == QLatin1String("device")) {
        return DeviceState::Ready;
    }
    if (state == QLatin1String("unauthorized")) {
        return DeviceState::Unauthorized;
    }
    if (state.startsWith(QLatin1String("no permissions"))) {
        return DeviceState::NoPermissions;
    }
    if (state == QLatin1String("offline")) {
        return DeviceState::Offline;
    }
    return DeviceState::Other;
}
