#include "adbcommands.h"

#include "adbtext.h"

#include <algorithm>

namespace AdbCommand {

QStringList devices()
{
    return {QStringLiteral("devices")};
}

QStringList devicesLong()
{
    return {QStringLiteral("devices"), QStringLiteral("-l")};
}

QStringList version()
{
    return {QStringLiteral("version")};
}

QStringList trackDevices()
{
    return {QStringLiteral("track-devices")};
}

QStringList storageRoot()
{
    // One word for adb, which hands it to the headset's shell as is; that shell expands it.
    return {QStringLiteral("shell"), QStringLiteral("echo $EXTERNAL_STORAGE")};
}

QStringList packageList(const QString& package)
{
    return {QStringLiteral("shell"), QStringLiteral("pm"), QStringLiteral("list"),
            QStringLiteral("packages"), package};
}

QStringList install(const QString& apkAbsolutePath)
{
    return {QStringLiteral("install"), QStringLiteral("-r"), apkAbsolutePath};
}

QStringList uninstall(const QString& package)
{
    return {QStringLiteral("uninstall"), package};
}

QStringList removePaths(const QStringList& paths)
{
    return QStringList{QStringLiteral("shell"), QStringLiteral("rm"), QStringLiteral("-r")} +
           paths +
           QStringList{QStringLiteral(";"), QStringLiteral("echo"),
                       QLatin1String(cleanupEndMarker)};
}

QStringList packageDump(const QString& package)
{
    return {QStringLiteral("shell"), QStringLiteral("dumpsys"), QStringLiteral("package"), package};
}

QStringList sdkLevel()
{
    return {QStringLiteral("shell"), QStringLiteral("getprop"),
            QStringLiteral("ro.build.version.sdk")};
}

QStringList dataFreeSpace()
{
    return {QStringLiteral("shell"), QStringLiteral("df"), QStringLiteral("-k"),
            QStringLiteral("/data")};
}

QStringList onHeadset(const QString& serial, const QStringList& arguments)
{
    return serial.isEmpty() ? arguments : QStringList{QStringLiteral("-s"), serial} + arguments;
}

bool listsPackage(const QString& listing, const QString& package)
{
    const QString wanted = QStringLiteral("package:") + package;
    const QStringList lines = linesOf(listing);
    return std::any_of(lines.begin(), lines.end(), [&](QString line) {
        line.remove(QLatin1Char('\r'));
        return line == wanted;
    });
}

QString storageRootAnswer(const QByteArray& standardOutput)
{
    return adbBytesToText(withoutLineBreaks(standardOutput));
}

} // namespace AdbCommand

QStringList packageDumpArguments(const QString& serial, const QString& packageName)
{
    return AdbCommand::onHeadset(serial, AdbCommand::packageDump(packageName));
}
