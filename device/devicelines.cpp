#include "devicelines.h"

#include "adbtext.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

bool isAsciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool isAttribute(QStringView word)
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
int attributesStart(const QString& rest, int& end)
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
        if (blanks == word || !isAttribute(QStringView(rest).mid(word, at - word))) {
            break;
        }
        start = blanks;
        at = blanks;
    }
    // The state before them is one line.
    if (start >= 0 && QStringView(rest).left(start).contains(QLatin1Char('\n'))) {
        return -1;
    }
    end = wordsEnd;
    return start;
}

} // namespace

std::optional<DeviceLine> readDeviceLine(const QString& line)
{
    static const QRegularExpression blankSeparated(QStringLiteral("^\\s*(\\S+) +(.*)$"));

    DeviceLine device;
    QString rest;
    const int tab = line.indexOf(QLatin1Char('\t'));
    if (tab >= 0) {
        device.serial = line.left(tab);
        rest = line.mid(tab + 1);
    } else {
        const QRegularExpressionMatch words = blankSeparated.match(line);
        if (!words.hasMatch()) {
            return std::nullopt;
        }
        device.serial = words.captured(1);
        rest = words.captured(2);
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
        device.state = rest;
        return device;
    }
    device.state = rest.left(start);
    for (const QStringRef& word :
         rest.midRef(start, end - start).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word.startsWith(QLatin1String("model:"))) {
            device.model =
                word.mid(6).toString().replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
        } else if (word.startsWith(QLatin1String("transport_id:"))) {
            device.transportId = word.mid(13).toString();
        }
    }
    return device;
}

QList<DeviceLine> readDeviceLines(const QString& text)
{
    QList<DeviceLine> devices;
    for (const QString& line : linesOf(text)) {
        if (const std::optional<DeviceLine> device = readDeviceLine(line)) {
            devices.append(*device);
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
