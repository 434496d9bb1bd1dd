#pragma once

#include "devicelines.h"

#include <QList>
#include <QString>

// What the window's status line says about the headset.
struct HeadsetStatus
{
    enum Kind
    {
        NoHeadset,
        Ready,
        WaitingForAuthorisation,
        NoPermission,
        Offline,
        // Two or more devices, none of which can be a headset.
        SeveralDevices,
        // Two or more devices, at least one of which is or may be a headset.
        Headsets,
        OtherState, // recovery, sideload, bootloader, ... named as adb names them
        AdbNotWorking,
    };
    Kind kind = NoHeadset;
    QString serial;
    // adb's state word; for AdbNotWorking the reason.
    QString detail;
    // For SeveralDevices and Headsets: the devices listed, in adb's order.
    QList<DeviceLine> devices;

    bool operator==(const HeadsetStatus& other) const
    {
        return kind == other.kind && serial == other.serial && detail == other.detail &&
               devices == other.devices;
    }
    bool operator!=(const HeadsetStatus& other) const { return !(*this == other); }
};
HeadsetStatus classifyDevices(const QList<DeviceLine>& devices);
