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
        SeveralDevices,
        OtherState, // recovery, sideload, bootloader, ... named as adb names them
        AdbNotWorking,
    };
    Kind kind = NoHeadset;
    QString serial;
    // adb's state word; for AdbNotWorking the reason.
    QString detail;
    // For SeveralDevices: the devices listed.
    QList<DeviceLine> devices;

    bool operator==(const HeadsetStatus& other) const
    {
        return kind == other.kind && serial == other.serial && detail == other.detail &&
               devices == other.devices;
    }
    bool operator!=(const HeadsetStatus& other) const { return !(*this == other); }
};
HeadsetStatus classifyDevices(const QList<DeviceLine>& devices);
