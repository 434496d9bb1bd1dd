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
    // adb's state word; for SeveralDevices the devices named; for AdbNotWorking the reason.
    QString detail;

    bool operator==(const HeadsetStatus& other) const
    {
        return kind == other.kind && serial == other.serial && detail == other.detail;
    }
    bool operator!=(const HeadsetStatus& other) const { return !(*this == other); }
};
HeadsetStatus classifyDevices(const QList<DeviceLine>& devices);
