#pragma once

#include <QtGlobal>

// The window of a second start whose first copy holds the lock but does not answer; returns
// when the person has read it.
int showAlreadyRunning(qint64 otherProcessId);
