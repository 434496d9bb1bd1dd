#pragma once

#include "headsetgauges.h"

#include <QString>
#include <optional>

// The headset's battery and free space in words, the same in the window and on the command line.
// "78 %", "78 % charging", "100 % full"; empty when nothing of it was read.
QString batteryStatusText(const BatteryReading& battery);
// "41.2 GiB free", below a GiB "850 MiB free"; empty when not read.
QString freeSpaceStatusText(std::optional<qint64> bytes);
