#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Every argument list the program hands adb, and what the queries' answers mean. The lists name
// no headset; onHeadset() puts "-s SERIAL" before one.
namespace AdbCommand {

QStringList devices();
QStringList devicesLong();
// The client alone answers this; it does not reach for a server.
QStringList version();
QStringList trackDevices();

QStringList storageRoot();
QStringList packageList(const QString& package);

QStringList install(const QString& apkAbsolutePath);
QStringList uninstall(const QString& package);
// adb hands the paths to the headset's shell unquoted; the caller vouches for them. The shell
// writes cleanupEndMarker once rm has ended: adb ends the same, silent and with 0, when the
// headset goes away in the middle.
QStringList removePaths(const QStringList& paths);
constexpr char cleanupEndMarker[] = "cleanup-ended";

// The questions of headsetfacts.h; adb joins the words after "shell" with blanks for the
// headset's shell.
QStringList packageDump(const QString& package);
QStringList sdkLevel();
QStringList dataFreeSpace();

// One of the above for the given headset: "-s SERIAL" before it. For an empty serial, the one
// adb reaches by default; a flow never asks for that.
QStringList onHeadset(const QString& serial, const QStringList& arguments);

} // namespace AdbCommand

// The viewer query's question to one headset.
QStringList packageDumpArguments(const QString& serial, const QString& packageName);

namespace AdbCommand {

// Whether "pm list packages NAME" listed the package itself. pm filters by substring, so a line
// has to name exactly that package.
bool listsPackage(const QString& listing, const QString& package);

// The storage query's answer as one text, its line breaks dropped.
QString storageRootAnswer(const QByteArray& standardOutput);

} // namespace AdbCommand
