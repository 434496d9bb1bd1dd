#include "vieweronheadset.h"

#include "adbcommands.h"
#include "adbsession.h"
#include "adbtext.h"
#include "flowrunner.h"
#include "serverprobe.h"
#include "tiedchildprocess.h"
#include "viewerpackage.h"

ViewerOnHeadset::ViewerOnHeadset(const QString& adb, FlowRunner* packageFlows, QObject* parent)
    : QObject(parent), adbPath(adb), flows(packageFlows), process(new TiedChildProcess(this)),
      timeLimitMs(adbRunTimeoutMs)
{
    qRegisterMetaType<InstalledVersion>("InstalledVersion");
    qRegisterMetaType<HeadsetGauges>("HeadsetGauges");
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] {
        timedOut = true;
        process->kill();
    });
    batteryTimer.setSingleShot(true);
    batteryTimer.setTimerType(Qt::CoarseTimer);
    connect(&batteryTimer, &QTimer::timeout, this, [this] {
        if (!wanted.isEmpty()) {
            startQuery();
        }
    });
    connect(process, &ChildProcess::finished, this, &ViewerOnHeadset::onQueryEnded);
    connect(process, &ChildProcess::readyReadStandardOutput, this,
            [this] { output.append(process->readAllStandardOutput()); });
    // The error stream is not read; it is drained so that it holds no memory either.
    connect(process, &ChildProcess::readyReadStandardError, this,
            [this] { process->readAllStandardError(); });
    connect(process, &ChildProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failedToStart = true;
            onQueryEnded();
        }
    });
    if (flows) {
        connect(flows, &FlowRunner::finished, this, &ViewerOnHeadset::flowsEnded);
    }
}

void ViewerOnHeadset::flowsEnded()
{
    fullWanted = true;
    if (!wanted.isEmpty()) {
        startQuery();
    }
}

bool ViewerOnHeadset::flowsBusy() const
{
    return (flows && flows->isBusy()) || (otherFlowsBusy && otherFlowsBusy());
}

ViewerOnHeadset::~ViewerOnHeadset()
{
    // Reaped here, not left to QProcess's destructor and its wait.
    deadline.stop();
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000);
    }
}

void ViewerOnHeadset::setServerGate(AdbServerGate* serverGate)
{
    gate = serverGate;
    connect(gate, &AdbServerGate::checked, this, &ViewerOnHeadset::onGateChecked);
}

void ViewerOnHeadset::setBatteryInterval(int ms)
{
    batteryIntervalMs = ms;
    if (ms <= 0) {
        batteryTimer.stop();
    }
}

void ViewerOnHeadset::ask(const QString& serial)
{
    wanted = serial;
    fullWanted = true;
    batteryTimer.stop();
    if (!wanted.isEmpty()) {
        startQuery();
    }
}

void ViewerOnHeadset::startQuery()
{
    if (flowsBusy()) {
        // The verdict asks again.
        return;
    }
    if (gating) {
        return; // the query starts for the headset wanted once the gate has answered
    }
    if (process->state() != QProcess::NotRunning) {
        // The answer under way may be older than what is asked now: it is dropped for a new one.
        askAgain = true;
        return;
    }
    if (gate && !gate->vouchesForServer()) {
        gating = true;
        gate->check();
        return;
    }
    launchQuery();
}

void ViewerOnHeadset::onGateChecked(const AdbServerCheck& check)
{
    if (!gating) {
        return; // a check for the flows
    }
    gating = false;
    if (wanted.isEmpty() || flowsBusy()) {
        return; // no headset to ask about, or the verdict asks again
    }
    // A client that cannot even start harms nothing; its failure reads as an unknown version.
    if (check.clientMayRun() || check.clientFailedToStart) {
        launchQuery();
        return;
    }
    // The client would kill or not reach the server there: all stays unknown.
    asking = wanted;
    batteryOnly = !fullWanted;
    fullWanted = false;
    tellUnknown();
}

void ViewerOnHeadset::tellUnknown()
{
    const QString asked = asking;
    asking.clear();
    emit gaugesRead(asked, HeadsetGauges(), !batteryOnly);
    if (!batteryOnly) {
        emit answered(asked, InstalledVersion());
    }
    scheduleBatteryRead(asked);
}

void ViewerOnHeadset::scheduleBatteryRead(const QString& asked)
{
    // Not while a question is already on its way: one that the answer's receivers asked.
    if (batteryIntervalMs > 0 && asked == wanted && !gating &&
        process->state() == QProcess::NotRunning) {
        batteryTimer.start(batteryIntervalMs);
    }
}

void ViewerOnHeadset::launchQuery()
{
    asking = wanted;
    timedOut = false;
    failedToStart = false;
    output.clear();
    batteryOnly = !fullWanted;
    fullWanted = false;
    batteryTimer.stop();
    deadline.start(timeLimitMs);
    process->startTied(adbPath, batteryOnly ? batteryQuestionArguments(asking)
                                            : statusQuestionArguments(
                                                  asking, QString::fromLatin1(viewerPackageName)));
}

void ViewerOnHeadset::onQueryEnded()
{
    deadline.stop();
    output.append(process->readAllStandardOutput());
    process->readAllStandardError();
    const bool answeredFully = !timedOut && !failedToStart &&
                               process->exitStatus() == QProcess::NormalExit && !output.isCut();
    const QString answer = adbBytesToText(output.bytes());
    output.clear();
    const QString asked = asking;
    asking.clear();
    if (asked != wanted || askAgain) {
        // Another headset became the ready one meanwhile, or a verdict came since the question.
        askAgain = false;
        if (!wanted.isEmpty()) {
            startQuery();
        }
        return;
    }
    HeadsetGauges gauges;
    InstalledVersion viewer;
    if (answeredFully && batteryOnly) {
        gauges.battery = readBattery(answer);
    } else if (answeredFully) {
        const StatusAnswers answers = splitStatusAnswers(answer);
        emit answersRead(asked, answers);
        viewer = readInstalledVersion(answers.packageDump, QString::fromLatin1(viewerPackageName));
        gauges.battery = readBattery(answers.battery);
        gauges.freeBytes = readAvailableBytes(answers.freeSpace);
    }
    emit gaugesRead(asked, gauges, !batteryOnly);
    if (!batteryOnly) {
        emit answered(asked, viewer);
    }
    scheduleBatteryRead(asked);
}
