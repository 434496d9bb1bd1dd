#pragma once

#include "flowoutcome.h"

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
// The verdict's word in --json: "done", "failed", ...
QString outcomeWord(FlowOutcome outcome, bool unanswered = false);
