#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Every argument list the program hands adb, and what the queries' answers mean. The queries
// without "-s" address the one device adb reaches by default.
namespace AdbCommand {

QStringList devices();
QStringList devicesLong();
// The client alone answers this; it does not reach for a server.
QStringList version();
QStringList trackDevices();

QStringList storageRoot();
QStringList packageList(const QString& package);

QStringList install(const QString& serial, const QString& apkAbsolutePath);
QStringList uninstall(const QString& serial, const QString& package);
// adb hands the paths to the headset's shell unquoted; the caller vouches for them.
QStringList removePaths(const QString& serial, const QStringList& paths);

// A query for the given headset; for an empty serial, for the one adb reaches by default.
QStringList onHeadset(const QString& serial, const QStringList& arguments);

} // namespace AdbCommand

// The questions of headsetfacts.h; adb joins the words after "shell" with blanks for the
// headset's shell.
QStringList packageDumpArguments(const QString& serial, const QString& packageName);
QStringList sdkLevelArguments(const QString& serial);
QStringList dataFreeSpaceArguments(const QString& serial);

namespace AdbCommand {

// Whether "pm list packages NAME" listed the package itself. pm filters by substring, so a line
// has to name exactly that package.
bool listsPackage(const QString& listing, const QString& package);

// The storage query's answer as one text, its line breaks dropped.
QString storageRootAnswer(const QByteArray& standardOutput);

} // namespace AdbCommand
