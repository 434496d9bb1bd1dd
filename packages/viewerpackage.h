#pragma once

#include <QString>
#include <QStringList>

// The viewer's Android package name on the headset.
constexpr char viewerPackageName[] = "com.Vormix.VormixViewer";

// adb's verbs for the viewer on one headset (device/adbcommands.h builds them).
QStringList installArguments(const QString& serial, const QString& apkAbsolutePath);
QStringList uninstallArguments(const QString& serial);
QStringList packageListArguments();
QStringList cleanupArguments(const QString& serial, const QString& storageRoot);

// Whether "pm list packages" listed the viewer itself.
bool listsViewerPackage(const QString& listing);

// The viewer's data on the headset, each path the storage root with a suffix appended.
QStringList cleanupPaths(const QString& storageRoot);

// adb hands the clean-up paths to the headset's shell unquoted, so only a root made of plain
// path characters is used: absolute, and nothing but ASCII letters, digits, "/", ".", "_", "-",
// with no "." or ".." among its folders.
// "/" is refused: the clean-up would reach everything on the headset.
bool isAcceptedStorageRoot(const QString& root);

// The storage answer as a root for the data paths: a trailing "/" dropped, so that no path
// holds "//".
QString normalizedStorageRoot(QString answer);
