#pragma once

#include "adbtext.h"
#include "headsetfacts.h"
#include "headsetgauges.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

Q_DECLARE_METATYPE(InstalledVersion)

class AdbServerGate;
struct AdbServerCheck;
class FlowRunner;
class TiedChildProcess;

// Which viewer the headset holds, its battery and its free space, for the status line: one shell
// for the three on a child process of its own, never on the flows' session; between them, with
// a battery interval set, the battery alone. It does not ask while a flow runs (the flow's own
// queries and runs keep the headset to themselves) and asks again after every verdict. With a
// server gate, the client runs only once the gate has found that it harms no other server.
class ViewerOnHeadset : public QObject
{
    Q_OBJECT

public:
    ViewerOnHeadset(const QString& adbPath, FlowRunner* flows, QObject* parent = nullptr);
    ~ViewerOnHeadset() override;

    void setTimeLimit(int ms) { timeLimitMs = ms; }
    // How long after an answer the battery is read again; 0 (the default): not again.
    void setBatteryInterval(int ms);
    void setServerGate(AdbServerGate* serverGate);
    // Other flows than the runner's, that it pauses for as well; their end is told through
    // flowsEnded().
    void setOtherFlowsBusy(std::function<bool()> busy) { otherFlowsBusy = std::move(busy); }
    // A verdict of the other flows: the headset is asked again.
    void flowsEnded();

    // The headset that is ready now; an empty serial: none is, and nothing more is told of the
    // one asked about before.
    void ask(const QString& serial);

signals:
    // Unknown when the query failed, ran out of time or could not be read.
    void answered(const QString& serial, const InstalledVersion& viewer);
    // Told before answered(). spaceRead false: only the battery was asked.
    void gaugesRead(const QString& serial, const HeadsetGauges& gauges, bool spaceRead);
    // The whole answer of a full query that ran to its end, before gaugesRead().
    void answersRead(const QString& serial, const StatusAnswers& answers);

private:
    void startQuery();
    void onGateChecked(const AdbServerCheck& check);
    void launchQuery();
    void onQueryEnded();
    void tellUnknown();
    void scheduleBatteryRead(const QString& asked);
    bool flowsBusy() const;

    QString adbPath;
    FlowRunner* flows;
    std::function<bool()> otherFlowsBusy;
    AdbServerGate* gate = nullptr;
    // A check of the gate's under way on this one's behalf.
    bool gating = false;
    TiedChildProcess* process;
    // Read as it arrives: a flood past the limit is dropped, not held, and reads as unknown.
    CappedStream output;
    QTimer deadline;
    int timeLimitMs;
    int batteryIntervalMs = 0;
    // The headset the status is about, and the one the query under way asks.
    QString wanted;
    QString asking;
    bool timedOut = false;
    bool failedToStart = false;
    bool askAgain = false;
    // The next query asks all three, not the battery alone; and what the one under way asks.
    bool fullWanted = true;
    bool batteryOnly = false;
    QTimer batteryTimer;
};
