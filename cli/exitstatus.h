#pragma once

#include "flowoutcome.h"

#include <QList>
#include <QString>

// The command line's exit statuses; adb's own never pass through.
namespace ExitStatus {
constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int UsageError = 2;
constexpr int NoReadyHeadset = 3;
constexpr int AdbUnusable = 4;
constexpr int Interrupted = 130;
} // namespace ExitStatus

// How a flow's verdict ends the run. unanswered: the removal question found no one to ask.
int exitStatusFor(FlowOutcome outcome, bool unanswered = false);
// How a run on several headsets ends, from each headset's status: 0 when every one is done; when
// those that are not all ended alike (all answered no, all busy, ...), that status; a mix of
// different ends: 1, since at least one of them failed. None: no headset was worked on.
int exitStatusForSeveral(const QList<int>& statuses);
// The verdict's word in --json: "done", "failed", ...
QString outcomeWord(FlowOutcome outcome, bool unanswered = false);
