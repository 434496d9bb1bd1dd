#include "installobstacles.h"

qint64 spaceNeededFor(qint64 packageBytes)
{
    return 2 * packageBytes;
}

InstallObstacle firstInstallObstacle(const InstallFigures& f)
{
    if (f.installedVersionCode >= 0 && f.shippedVersionCode >= 0 &&
        f.installedVersionCode > f.shippedVersionCode) {
        return InstallObstacle::NewerInstalled;
    }
    if (f.headsetSdk >= 0 && f.shippedMinSdk >= 0 && f.headsetSdk < f.shippedMinSdk) {
        return InstallObstacle::SystemTooOld;
    }
    if (f.headsetFreeBytes >= 0 && f.packageBytes >= 0 &&
        f.headsetFreeBytes < spaceNeededFor(f.packageBytes)) {
        return InstallObstacle::TooLittleSpace;
    }
    return InstallObstacle::None;
}
