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

// What made a flow fail, where more is known than its outcome: a summary gives it in a word.
enum class FlowFailure
{
    None,
    NotReady,
    Unplugged,
    NoPackage,
    NewerViewer,
    SystemTooOld,
    NoSpace,
    PackageChanging,
    SignedDifferently,
    DamagedPackage,
    WrongProcessor,
    NotAllowed,
    CancelledOnHeadset,
    Stalled,
    AdbStopped,
    NotListed,
    OtherVersion,
    CleanupFailed,
    DataLeft,
};
