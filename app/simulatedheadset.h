#pragma once

#include <QString>

class LiveStatus;
class QBoxLayout;

// The demo's scenario, which tools/run.sh --demo puts in VORMIX_DEMO when it starts the program
// against its simulated headset; empty for a real headset.
QString demoScenario();

// The window of a demo says that its headset is simulated: a mark in the row given, at index,
// and the status line's tooltip.
void markSimulatedHeadset(const QString& scenario, QBoxLayout* row, int index, LiveStatus* status);
