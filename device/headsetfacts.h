#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the headset says about itself when asked: pure readers of the answers (the questions are
// in adbcommands.h). A reader that cannot read an answer says so (an empty value or
// Unknown); it never guesses.

struct InstalledVersion
{
    enum class State
    {
        Unknown,
        NotInstalled,
        Installed
    };
    State state = State::Unknown;
    std::optional<qint64> versionCode; // may be unreadable even when installed
    QString versionName;               // empty when the package has none
    // As the package manager prints it ("2026-12-21 17:40:12"); every install or replace changes
    // it. Empty when absent or not plain text. (Its initializer keeps shorter brace lists whole.)
    QString lastUpdateTime = {};
};

// Reads "dumpsys package NAME": the package's block under "Packages:", or the package manager's
// word that it has no such package.
InstalledVersion readInstalledVersion(const QString& dumpsys, const QString& packageName);

// Reads "getprop ro.build.version.sdk": the system's API level.
std::optional<int> readSdkLevel(const QString& getprop);

// Reads "df -k PATH": the bytes available to the file system holding PATH.
std::optional<qint64> readAvailableBytes(const QString& df);

// How the installed versionCode stands to the one this program brings.
enum class VersionOrder
{
    Unknown,
    Older,
    Same,
    Newer
};
VersionOrder compareVersionCodes(std::optional<qint64> installed, std::optional<qint64> shipped);

// Reads "pm path NAME": the package's base.apk, or empty when it names none or several.
QString readBaseApkPath(const QString& pmPath);

// Reads "sha256sum FILE": the digest in lower-case hex, or empty.
QString readSha256(const QString& sha256sum);
