#include "CVormixOculusQuest.h"
#include "adbtext.h"

QString CVormixOculusQuest::getDeviceID(bool& authorized)
{
    int deviceCount = 0;
    return getDeviceID(authorized, deviceCount);
}

QString CVormixOculusQuest::getDeviceID(bool& authorized, int& deviceCount)
{
    QString output;
    QString errors;
    // Line breaks are kept: the listing is read line by line.
    runAdbCommand({QStringLiteral("devices")}, output, errors, false, true);

    const DeviceListing listing = parseDeviceListing(output);
    deviceCount = listing.deviceCount;
    if (listing.deviceCount != 1) {
        // None: the caller's preset stands. Several: the caller tells the user to unplug the rest.
        return QString();
    }
    authorized = listing.state == QLatin1String("device");
    return authorized ? listing.serial : QString();
}
