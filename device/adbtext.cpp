#include "adbtext.h"

#include <algorithm>

QString adbBytesToText(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(bytes.constData(), nul < 0 ? bytes.size() : nul);
}

QByteArray withoutLineBreaks(QByteArray bytes)
{
    return bytes.replace('\r', QByteArray()).replace('\n', QByteArray());
}

QStringList linesOf(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    return lines;
}

DeviceListing parseDeviceListing(const QString& output)
{
    DeviceListing listing;
    for (const QString& line : linesOf(output)) {
        const int tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0) {
            continue;
        }
        if (listing.deviceCount++ == 0) {
            listing.serial = line.left(tab);
            listing.state = line.mid(tab + 1);
        }
    }
    return listing;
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

QStringList storageRootArguments()
{
    // One word for adb, which hands it to the headset's shell as is; that shell expands it.
    return {QStringLiteral("shell"), QStringLiteral("echo $EXTERNAL_STORAGE")};
}

QStringList packageListArguments()
{
    return {QStringLiteral("shell"), QStringLiteral("pm"), QStringLiteral("list"),
            QStringLiteral("packages"), QString::fromLatin1(viewerPackageName)};
}

bool listsViewerPackage(const QString& listing)
{
    const QString wanted = QStringLiteral("package:") + QString::fromLatin1(viewerPackageName);
    const QStringList lines = linesOf(listing);
    return std::any_of(lines.begin(), lines.end(), [&](QString line) {
        line.remove(QLatin1Char('\r'));
        return line == wanted;
    });
}
