#include "devicelines.h"

#include "adbtext.h"

#include <QRegularExpression>
#include <algorithm>

std::optional<DeviceLine> readDeviceLine(const QString& line)
{
    // The long listing's words, as adb appends them after the state.
    static const QRegularExpression attributes(
        QStringLiteral("^(.*?)((?: +(?:usb|product|model|device|transport_id):\\S*)+) *$"));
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
    const QRegularExpressionMatch tail = attributes.match(rest);
    if (!tail.hasMatch()) {
        if (tab < 0) {
            return std::nullopt;
        }
        device.state = rest;
        return device;
    }
    device.state = tail.captured(1);
    for (const QString& word : tail.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word.startsWith(QLatin1String("model:"))) {
            device.model = word.mid(6).replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
        } else if (word.startsWith(QLatin1String("transport_id:"))) {
            device.transportId = word.mid(13);
        } else if (word.startsWith(QLatin1String("product:"))) {
            device.product = word.mid(8);
        } else if (word.startsWith(QLatin1String("usb:"))) {
            device.usb = word.mid(4);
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
