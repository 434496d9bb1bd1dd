#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The viewer's Android package name on the headset.
constexpr char viewerPackageName[] = "com.Vormix.VormixViewer";

// adb's bytes as text: decoded as UTF-8, and cut at the first NUL byte if there is one.
QString adbBytesToText(const QByteArray& bytes);

// The bytes without any carriage return or line feed.
QByteArray withoutLineBreaks(QByteArray bytes);

// The text's lines, each without the carriage return that ends it on some systems.
QStringList linesOf(const QString& text);

// What "adb devices" listed. Only lines with a TAB are devices, so the header, blank lines and
// the server's notices ("* daemon started successfully") are passed over.
struct DeviceListing
{
    int deviceCount = 0;
    // Of the first device line: the text before its first TAB, and the text after it.
    QString serial;
    QString state;
};
DeviceListing parseDeviceListing(const QString& output);

// What the state column of a device line means for the user.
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

// The argument lists of the two queries, which address the one headset adb reaches by default.
QStringList storageRootArguments();
QStringList packageListArguments();

// Whether "pm list packages NAME" listed the viewer itself. pm filters by substring, so a line
// has to name exactly the viewer's package.
bool listsViewerPackage(const QString& listing);
