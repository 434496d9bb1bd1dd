#pragma once

#include "adbtext.h"
#include "headsetfacts.h"

#include <QObject>
#include <QString>
#include <QTimer>

Q_DECLARE_METATYPE(InstalledVersion)

class AdbServerGate;
struct AdbServerCheck;
class FlowRunner;
class TiedChildProcess;

// Which viewer the headset holds, for the status line: one "dumpsys package" on a child process
// of its own, never on the flows' session. It does not ask while a flow runs (the flow's own
// queries and runs keep the headset to themselves) and asks again after every verdict. With a
// server gate, the client runs only once the gate has found that it harms no other server.
class ViewerOnHeadset : public QObject
{
    Q_OBJECT

public:
    ViewerOnHeadset(const QString& adbPath, FlowRunner* flows, QObject* parent = nullptr);
    ~ViewerOnHeadset() override;

    void setTimeLimit(int ms) { timeLimitMs = ms; }
    void setServerGate(AdbServerGate* serverGate);

    // The headset that is ready now; an empty serial: none is, and nothing more is told of the
    // one asked about before.
    void ask(const QString& serial);

signals:
    // Unknown when the query failed, ran out of time or could not be read.
    void answered(const QString& serial, const InstalledVersion& viewer);

private:
    void startQuery();
    void onGateChecked(const AdbServerCheck& check);
    void launchQuery();
    void onQueryEnded();

    QString adbPath;
    FlowRunner* flows;
    AdbServerGate* gate = nullptr;
    // A check of the gate's under way on this one's behalf.
    bool gating = false;
    TiedChildProcess* process;
    // Read as it arrives: a flood past the limit is dropped, not held, and reads as unknown.
    CappedStream output;
    QTimer deadline;
    int timeLimitMs;
    // The headset the status is about, and the one the query under way asks.
    QString wanted;
    QString asking;
    bool timedOut = false;
    bool failedToStart = false;
    bool askAgain = false;
};
