#pragma once

#include <QStringList>

// What every adb run of the program said, as the debug log words it, kept since the program
// started whether or not the debug log is switched on: a support report carries it. Past the
// limit the oldest runs go first.
void recordAdbRun(const QStringList& lines);
QStringList recordedAdbRuns();

// The most the history keeps, in characters; one run's lines are cut to a share of it.
constexpr int runHistoryLimit = 512 * 1024;
