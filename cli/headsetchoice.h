#pragma once

#include "commandline.h"
#include "devicelines.h"

#include <QList>
#include <QString>
#include <QStringList>

// Which headsets an install or uninstall acts on, read from the arguments and adb's listing.
struct HeadsetChoice
{
    enum class Way
    {
        // One run as before: on serials' one headset, or with none named on the one the flow
        // finds (and says why when there is none).
        One,
        // One run on each of serials.
        Several,
        // Nothing is started: errorLines go to the error stream and the run ends with exitStatus.
        Refused,
    };

    Way way = Way::One;
    QStringList serials;
    int exitStatus = 0;
    QStringList errorLines;
};

// program: the name the error lines begin with. Serials given are taken as given; without them
// the listing decides, so it has to hold each device's model (see listingSettled).
HeadsetChoice chooseHeadsets(const QString& program, const CommandLine& line,
                             const QList<DeviceLine>& devices);

// Whether the listing tells which devices are headsets: one device (always the headset), or every
// ready one with its model or product read.
bool listingSettled(const QList<DeviceLine>& devices);

// The listing's devices that are or may be headsets, one line each: serial, state and model,
// tab-separated, as a script cuts them.
QStringList headsetListingLines(const QList<DeviceLine>& devices);
