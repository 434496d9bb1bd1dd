/*
 * Turns flow verdicts into what a caller of the command line sees: a number for the process to end
 * with, and a word for the JSON lines. A run on several headsets first has one number per headset
 * and then folds them into a single one.
 */
#include "exitstatus.h"

int exitStatusFor(FlowOutcome outcome, bool unanswered)
{
    switch (outcome) {
    case FlowOutcome::Done:
        return ExitStatus::Done;
    case FlowOutcome::Failed:
        return ExitStatus::Failed;
    case FlowOutcome::Cancelled:
        // Answered no or not at all: nothing was removed, and a script must not take it for done.
        (void)unanswered;
        return ExitStatus::UsageError;
    case FlowOutcome::NoReadyHeadset:
        return ExitStatus::NoReadyHeadset;
    // Three verdicts share this status; outcomeWord still keeps them apart.
    case FlowOutcome::AdbUnusable:
    case FlowOutcome::Refused:
    case FlowOutcome::HeadsetBusy:
        return ExitStatus::AdbUnusable;
    }
    return ExitStatus::Failed;
}

int exitStatusForSeveral(const QList<int>& statuses)
{
    if (statuses.isEmpty()) {
        return ExitStatus::NoReadyHeadset;
    }
    // Done doubles as "nothing else seen yet". With 0, 2, 2 this ends as 2; with 0, 3, 4 the 4
    // differs from the kept 3 and the result is 1.
    int notDone = ExitStatus::Done;
    for (const int status : statuses) {
        if (status == ExitStatus::Done) {
            continue;
        }
        if (notDone != ExitStatus::Done && notDone != status) {
            return ExitStatus::Failed;
        }
        notDone = status;
    }
    return notDone;
}

QString outcomeWord(FlowOutcome outcome, bool unanswered)
{
    switch (outcome) {
    case FlowOutcome::Done:
        return QStringLiteral("done");
    case FlowOutcome::Failed:
        return QStringLiteral("failed");
    case FlowOutcome::Cancelled:
        return unanswered ? QStringLiteral("unanswered") : QStringLiteral("cancelled");
    case FlowOutcome::NoReadyHeadset:
        return QStringLiteral("no ready headset");
    case FlowOutcome::AdbUnusable:
        return QStringLiteral("adb unusable");
    case FlowOutcome::Refused:
        return QStringLiteral("refused");
    case FlowOutcome::HeadsetBusy:
        return QStringLiteral("headset busy");
    }
    return QStringLiteral("failed");
}
