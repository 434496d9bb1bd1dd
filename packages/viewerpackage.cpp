#include "viewerpackage.h"

#include "adbcommands.h"

#include <algorithm>

QStringList installArguments(const QString& serial, const QString& apkAbsolutePath)
{
    return AdbCommand::onHeadset(serial, AdbCommand::install(apkAbsolutePath));
}

QStringList uninstallArguments(const QString& serial)
{
    return AdbCommand::onHeadset(serial,
                                 AdbCommand::uninstall(QString::fromLatin1(viewerPackageName)));
}

QStringList packageListArguments()
{
    return AdbCommand::packageList(QString::fromLatin1(viewerPackageName));
}

bool listsViewerPackage(const QString& listing)
{
    return AdbCommand::listsPackage(listing, QString::fromLatin1(viewerPackageName));
}

QStringList cleanupPaths(const QString& storageRoot)
{
    const QString package = QString::fromLatin1(viewerPackageName);
    return {storageRoot + QStringLiteral("/UE4Game/VormixVRViewer"),
            storageRoot + QStringLiteral("/UE4Game/UE4CommandLine.txt"),
            storageRoot + QStringLiteral("/obb/") + package,
            storageRoot + QStringLiteral("/Android/obb/") + package,
            storageRoot + QStringLiteral("/Download/obb/") + package};
}

QStringList cleanupArguments(const QString& serial, const QString& storageRoot)
{
    return AdbCommand::onHeadset(serial, AdbCommand::removePaths(cleanupPaths(storageRoot)));
}

bool isAcceptedStorageRoot(const QString& root)
{
    if (!root.startsWith(QLatin1Char('/')) || root == QLatin1String("/")) {
        return false;
    }
    const bool plain = std::all_of(root.begin(), root.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
               u == '/' || u == '.' || u == '_' || u == '-';
    });
    // "." and ".." would let the data paths point out of the storage.
    const QStringList segments = root.split(QLatin1Char('/'));
    return plain && !segments.contains(QStringLiteral("..")) &&
           !segments.contains(QStringLiteral("."));
}

QString normalizedStorageRoot(QString answer)
{
    int end = answer.size();
    while (end > 1 && answer.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    answer.truncate(end);
    return answer;
}
