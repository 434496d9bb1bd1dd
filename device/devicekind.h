#pragma once

#include "devicelines.h"

#include <QList>
#include <QStringList>

// Whether a listed device is one of the headsets that a run acts on.
enum class DeviceKind
{
    Headset,
    // adb gives its model and it is not a headset's (a phone, another board): never a run's target.
    Other,
    // adb gives no model (not yet authorised, offline, no permission): its state says what to do.
    Unknown,
};

// The kind of a device among this many listed. With one listed it is the headset whatever its
// model; with several, a device is one when its model or product is a Quest's.
DeviceKind deviceKind(const DeviceLine& device, int listed);

// The serials a run on every ready headset acts on, in the listing's order: with one device
// listed, it when it is ready; with several, the ready ones that are headsets.
QStringList readyHeadsetSerials(const QList<DeviceLine>& devices);
