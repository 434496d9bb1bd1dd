/*
 * Turns one listing of devices into the single status the window shows. An empty listing keeps the
 * default kind, NoHeadset. Two or more devices are judged by whether one of them can be a headset,
 * while a lone device has its state word translated into a kind.
 */
#include "headsetstatus.h"

#include "devicekind.h"

HeadsetStatus classifyDevices(const QList<DeviceLine>& devices)
{
    HeadsetStatus status;
    if (devices.isEmpty()) {
        return status;
    }
    if (devices.size() > 1) {
        status.kind = HeadsetStatus::SeveralDevices;
        status.devices = devices;
        // One device that is not Other is enough to settle it, so the loop stops there. Serial and
        // detail stay empty, as no single device is meant.
        for (const DeviceLine& device : devices) {
            if (deviceKind(device, devices.size()) != DeviceKind::Other) {
                status.kind = HeadsetStatus::Headsets;
                break;
            }
        }
        return status;
    }
    const DeviceLine& device = devices.first();
    status.serial = device.serial;
    // Set before the switch, so that OtherState can still be shown by adb's own word.
    status.detail = device.state;
    switch (classifyDeviceState(device.state)) {
    case DeviceState::Ready:
        status.kind = HeadsetStatus::Ready;
        break;
    case DeviceState::Unauthorized:
        status.kind = HeadsetStatus::WaitingForAuthorisation;
        break;
    case DeviceState::NoPermissions:
        status.kind = HeadsetStatus::NoPermission;
        break;
    case DeviceState::Offline:
        status.kind = HeadsetStatus::Offline;
        break;
    case DeviceState::Other:
        // Passing states on the way to a waiting or an offline headset are told as such.
        if (device.state == QLatin1String("authorizing")) {
            status.kind = HeadsetStatus::WaitingForAuthorisation;
        } else if (device.state == QLatin1String("connecting")) {
            status.kind = HeadsetStatus::Offline;
        } else {
            status.kind = HeadsetStatus::OtherState;
        }
        break;
    }
    return status;
}
