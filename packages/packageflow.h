#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

QStringList installArguments(const QString& serial, const QString& apkAbsolutePath);
QStringList uninstallArguments(const QString& serial);

// The viewer's data on the headset, each path the storage root with a suffix appended.
QStringList cleanupPaths(const QString& storageRoot);
QStringList cleanupArguments(const QString& serial, const QString& storageRoot);

// adb hands the clean-up paths to the headset's shell unquoted, so only a root made of plain
// path characters is used: absolute, and nothing but ASCII letters, digits, "/", ".", "_", "-",
// with no "." or ".." among its folders.
bool isAcceptedStorageRoot(const QString& root);

// How a started install or removal ended.
struct AdbRunResult
{
    bool started = false;
    bool crashed = false;
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Why the run failed, in the words best suited to the log, or an empty text when it succeeded.
// Any text on the error stream counts as a failure, even after a successful run, and so does a
// run that never started, crashed, or exited with a code other than 0.
QString runFailureText(const AdbRunResult& run);
