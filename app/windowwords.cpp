#include "windowwords.h"

#include "apkmanifest.h"
#include "headsetfacts.h"

QString startingLine()
{
    return QStringLiteral("Starting Verado Zovav Odavevi");
}

QString lookingForHeadsetText()
{
    return QStringLiteral("Looking for the headset ...");
}

QString cannotOpenHelpLine(const QString& name, const QString& address)
{
    return QStringLiteral("Cannot open the %1: no web browser answered. Its address: %2")
        .arg(name, address);
}

QString videoName()
{
    return QStringLiteral("installation video");
}

QString guideName()
{
    return QStringLiteral("PDF guide");
}

QString viewerStatusText(const InstalledVersion& viewer, const ApkManifest& shipped)
{
    switch (viewer.state) {
    case InstalledVersion::State::Unknown:
        return QStringLiteral("viewer version unknown");
    case InstalledVersion::State::NotInstalled:
        return QStringLiteral("viewer not installed");
    case InstalledVersion::State::Installed:
        break;
    }
    const auto name = [](const QString& versionName, std::optional<qint64> code) {
        if (!versionName.isEmpty()) {
            return versionName;
        }
        return code ? QStringLiteral("version code %1").arg(*code) : QString();
    };
    QString installed = name(viewer.versionName, viewer.versionCode);
    const bool shippedKnown = shipped.read == ApkManifest::Read::Ok;
    QString brought = shippedKnown ? name(shipped.versionName, shipped.versionCode) : QString();
    const VersionOrder order =
        compareVersionCodes(viewer.versionCode, shippedKnown ? shipped.versionCode : std::nullopt);
    if (order != VersionOrder::Same && order != VersionOrder::Unknown && installed == brought) {
        // One name for two builds: the codes tell them apart.
        installed += QStringLiteral(" (version code %1)").arg(*viewer.versionCode);
        brought += QStringLiteral(" (version code %1)").arg(*shipped.versionCode);
    }
    if (installed.isEmpty()) {
        return QStringLiteral("viewer installed, version unknown");
    }
    if (order == VersionOrder::Older && !brought.isEmpty()) {
        return QStringLiteral("viewer %1 installed, this program brings %2")
            .arg(installed, brought);
    }
    if (order == VersionOrder::Newer && !brought.isEmpty()) {
        return QStringLiteral("viewer %1 installed, newer than the %2 this program brings")
            .arg(installed, brought);
    }
    return QStringLiteral("Vormix VR Viewer %1 installed").arg(installed);
}
