#pragma once

#include <QMetaType>

// How a flow ended, for any front end.
enum class FlowOutcome
{
    Done,
    // On the headset, or the package could not be sent.
    Failed,
    // The removal question was answered no.
    Cancelled,
    NoReadyHeadset,
    // adb missing, another program's server, no answer, or a program folder that names no files.
    AdbUnusable,
    // Busy or closed; start() said false and nothing else is told.
    Refused,
    // Another flow, of this copy of the program or another, works on the headset.
    HeadsetBusy,
};
Q_DECLARE_METATYPE(FlowOutcome)
