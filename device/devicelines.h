#pragma once

#include <QList>
#include <QString>
#include <optional>

// One device line as adb writes it in "adb devices" and "track-devices" ("SERIAL\tSTATE") and in
// "adb devices -l" ("SERIAL<blanks>STATE usb:... product:... model:... transport_id:N").
struct DeviceLine
{
    QString serial;
    // As adb words it, blanks and all; the long listing's key:value words are not part of it.
    QString state;
    // "model:Quest_2" reads "Quest 2"; empty when the line names none.
    QString model;
    QString transportId;
    // Initialised here, so that a line written out by hand may leave them out.
    // "product:hollywood" reads "hollywood", as adb gives it.
    QString product{};
    // The USB port: "usb:1-1.2" reads "1-1.2"; a device on the network has none.
    QString usb{};

    bool operator==(const DeviceLine& other) const
    {
        return serial == other.serial && state == other.state && model == other.model &&
               transportId == other.transportId && product == other.product && usb == other.usb;
    }
};

// The one reader of device lines. A line without a serial (one that starts with a TAB) names no
// device adb could be asked about. A line without a TAB is a device line only when it carries
// the long listing's key:value words, so that headers and server notices are passed over.
std::optional<DeviceLine> readDeviceLine(const QString& line);
QList<DeviceLine> readDeviceLines(const QString& text);

// What "adb devices" listed: how many devices, and the first of them.
struct DeviceListing
{
    int deviceCount = 0;
    QString serial;
    QString state;
    // Every device listed, so that a line can name them.
    QList<DeviceLine> devices;
};
DeviceListing parseDeviceListing(const QString& output);
// The same for the lines of one serial alone; an empty serial takes every line.
DeviceListing parseDeviceListing(const QString& output, const QString& serial);

// The listing written as "adb devices" writes it, each line "SERIAL\tSTATE": what a flow reads in
// place of running adb when the tracking already holds the server's listing.
QString devicesListingText(const QList<DeviceLine>& devices);

// The serial of the one ready headset the listing names, or an empty text (none, several, or one
// that is not ready).
QString readyHeadsetSerial(const DeviceListing& listing);

// The model that "adb devices -l" gives for the serial, or an empty text.
QString modelFromLongListing(const QString& output, const QString& serial);

// What the state word of a device line means for the user.
enum class DeviceState
{
    Ready,
    Unauthorized,
    // The computer may not open the USB device; adb words this several ways, all beginning so.
    NoPermissions,
    Offline,
    Other
};
DeviceState classifyDeviceState(const QString& state);
