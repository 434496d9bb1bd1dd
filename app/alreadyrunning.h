#pragma once

#include "singleinstance.h"

#include <QtGlobal>

// The window of a second start whose first copy holds the lock but does not answer; returns
// when the person has read it.
int showAlreadyRunning(qint64 otherProcessId);

// The window of a second start with no terminal whose first copy runs on another display or
// with another headset: which copy runs, and where.
void showRunsElsewhere(const CopyFacts& other);

// A start that found another copy says on its terminal what it did, and ends with its status:
// 0 when the other copy came to the front, 1 when it does not answer (after its window), 3 when
// it runs on another display or against another headset (after its window when no terminal
// shows the line).
int endSecondStart(SingleInstance::Claim claim, const CopyFacts& other);
