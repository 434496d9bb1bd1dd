#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What an Android package says about itself in its AndroidManifest.xml.
struct ApkManifest
{
    enum class Read
    {
        Ok,
        NoFile,     // the file cannot be opened
        NotZip,     // not a zip archive, or one too damaged to list (a cut-off file is one)
        NoManifest, // a zip without AndroidManifest.xml
        ManifestUnreadable
    };

    Read read = Read::ManifestUnreadable;
    QString packageName;
    // As the package manager takes it: versionCodeMajor above the 32 bits of versionCode, 0 when
    // the manifest gives none. Empty when it is there but not a number.
    std::optional<qint64> versionCode;
    QString versionName; // empty when absent or not a plain string (a resource reference)
    // 1 when the manifest gives none, as the package manager takes it; empty when the package
    // names a preview platform instead, whose codename is then in minSdkCodename.
    std::optional<int> minSdk;
    QString minSdkCodename;
};

// The largest manifest read from a package; real ones are tens of kilobytes. Reading a hostile
// one of this size takes some 10 ms on the window's thread.
constexpr int apkManifestLimitBytes = 4 << 20;

// Reads Android's binary XML form of a manifest. Never reads outside `xml`; any count or offset
// that does not fit makes the result ManifestUnreadable with no values.
ApkManifest readManifestXml(const QByteArray& xml);

// Opens the package at `path` and reads its manifest.
ApkManifest readApkManifest(const QString& path);
