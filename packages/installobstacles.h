#pragma once

#include <QtGlobal>

// What is known before the transfer, each -1 where it could not be read.
struct InstallFigures
{
    qint64 shippedVersionCode = -1;
    int shippedMinSdk = -1;
    qint64 packageBytes = -1;
    qint64 installedVersionCode = -1;
    int headsetSdk = -1;
    qint64 headsetFreeBytes = -1;
};

// Why an install would fail on the headset, known before a byte is sent. A figure that could not
// be read stops nothing: adb and the headset decide then.
enum class InstallObstacle
{
    None,
    // The headset holds a newer viewer: Android refuses to go back without an uninstall.
    NewerInstalled,
    SystemTooOld,
    TooLittleSpace,
};
InstallObstacle firstInstallObstacle(const InstallFigures& figures);

// The room an install takes on the headset: the package while it arrives, and about as much again
// once it is unpacked.
qint64 spaceNeededFor(qint64 packageBytes);
