#pragma once

#include "adbresult.h"
#include "adbtext.h"

#include <QString>

// Longest piece of adb's text that a log line shows; the debug log has all of it.
constexpr int logTextLimit = 1000;

// The text cut to at most limit characters, with a note of how much was left out.
QString cutForLog(const QString& text, int limit = logTextLimit);

// Why the run itself failed (not started, crashed, timed out, stopped, exited with a code other
// than 0), with adb's own words; empty when it ran and exited with 0.
QString adbRunProblem(const AdbRunResult& run);

// The log line for a discovery run that did not find one usable headset, or an empty text when
// it did. The checks keep their order: adb itself, several devices, the device's state, none.
QString deviceProblemLine(const AdbRunResult& run, const DeviceListing& listing);

// The log line for a query or discovery whose run failed.
QString adbNotWorkingLine(const QString& problem);

// Why the clean-up run left some of the viewer's data on the headset (the first path that rm
// could not remove for another reason than that it was missing, when rm names one), or an empty
// text. Missing paths alone make rm exit with 1, so the exit code is not a failure by itself.
QString cleanupProblem(const AdbRunResult& run);
