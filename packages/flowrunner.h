#pragma once

#include "devicelines.h"
#include "flowoutcome.h"
#include "flowsteps.h"
#include "headsetclaim.h"
#include "heldpackages.h"
#include "loglevel.h"
#include "packageoperation.h"
#include "shippeddigest.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class AdbServerGate;
class AdbSession;
class DeviceTracker;
class FileReadMeter;
class RunWatch;
class TransferStall;
struct AdbServerCheck;

// Runs a flow's steps (flowsteps.h) one after the other on one headset: every adb run passes the
// server gate first, a headset's question gets "-s" and the flow's one serial, and the long run
// is watched (its headset, its read of the package). One flow at a time; what happens is told
// through the signals.
class FlowRunner : public QObject
{
    Q_OBJECT

public:
    struct Setup
    {
        QString adbPath;
        QString apkPath;
        // The program could not enter its own folder: the paths would name another one's files.
        bool folderUnusable = false;
    };

    FlowRunner(AdbSession* session, const Setup& setup, QObject* parent = nullptr);
    ~FlowRunner() override;

    // When set, a long run whose headset goes away for good is stopped, and the verdict says so.
    void setRunWatch(RunWatch* watch) { runWatch = watch; }
    // Whether the tracker lists the headset ready now; nullopt while it follows no listing. When
    // set, no run is started for a headset it does not list ready: adb would wait for it for good.
    void setReadiness(std::function<std::optional<bool>(const QString&)> readyNow)
    {
        readiness = std::move(readyNow);
    }
    // Readiness and the listing both from the tracker (as setReadiness and setListing); null:
    // neither.
    void followTracker(const DeviceTracker* tracker);
    // When set, a listing step reads what it returns in place of running "adb devices": the
    // tracker's listing of the same server, which its tracking keeps current. nullopt: adb is
    // asked, as while the tracking is blind.
    void setListing(std::function<std::optional<QList<DeviceLine>>()> listingNow)
    {
        knownListing = std::move(listingNow);
    }
    // When set, a question to the headset may be read from what it returns for the headset and
    // the question's arguments (without "-s") in place of asking adb: what the status line read a
    // moment ago. nullopt: adb is asked. An answer that would end the flow is asked again.
    void setKnownAnswer(
        std::function<std::optional<AdbRunResult>(const QString&, const QStringList&)> known)
    {
        knownAnswer = std::move(known);
    }
    // When set, every adb client run waits for the gate's word on the server at the client's
    // address: against another program's server (which the client would kill) none runs.
    void setServerGate(AdbServerGate* gate);
    // How long adb may read nothing of the package short of its end before the install is
    // stopped.
    void setStallLimit(qint64 ms) { stallLimitMs = ms; }
    // How often the transfer's progress is read.
    void setProgressInterval(int ms) { transferSampler.setInterval(ms); }
    void setFolderUnusable(bool unusable) { setup.folderUnusable = unusable; }
    // When set, the install's or removal's own run waits for takeTurn() after longRunWanted():
    // several runners on one server take turns at the transfers.
    void setTakesTurns(bool takes) { takesTurns = takes; }
    // The shipped package's digest of another runner, so that the file is read once for all, and
    // its memory of what each headset holds, so that no run hashes again what another learnt.
    void shareDigestOf(FlowRunner* other);

    // adb's device listing, to wake its server and the headset's connection; the answer is not
    // needed yet. Nothing happens while a flow runs.
    void wakeUp();
    // False when refused: a flow is under way, or the program is ending. A flow asked for during
    // the wake-up starts once that has ended. serial: the headset to work on; empty: the one
    // headset that adb lists.
    bool start(PackageOperation operation, const QString& serial = QString());
    // The program is ending: the run under way is stopped, and nothing more is told.
    void close();
    // The same, but an install's or removal's own run is left to finish.
    void closeLeavingLongRun();
    // The answer to removalQuestion: nothing is deleted before it, nothing at all when it is no.
    void answerRemoval(bool removeIt);
    // The question's headset left, or another took its place: the flow ends with the line, and
    // nothing is removed.
    void withdrawRemoval(const QString& line);
    // The headset asked for, empty for the one ready headset.
    QString wantedHeadset() const { return facts.wanted; }
    // The long run may start now (after longRunWanted()).
    void takeTurn();
    bool isWaitingForTurn() const { return busy && waitingFor == Waiting::Turn; }
    // While it waits for its turn, its headset is no longer listed ready: the flow ends now, as
    // it would when the turn came. False when it is not waiting or the headset is there.
    bool endTurnWaitIfAway();
    // What made the last flow fail, where its outcome alone does not tell.
    FlowFailure failure() const { return facts.failure; }
    // The last Uninstall found no viewer to remove.
    bool foundNoViewer() const { return facts.viewerAbsent; }

    bool isAskingForRemoval() const { return busy && asking; }
    bool isBusy() const { return busy; }
    // An install's or removal's own run is under way.
    bool isInLongRun() const;
    // The headset the last flow worked on, as its first listing found it ready.
    QString headset() const { return facts.headset; }
    // The Android API level an Install last read from this headset, or -1.
    int sdkLevelOf(const QString& headsetSerial) const
    {
        return headsetSerial == sdkSerial && !headsetSerial.isEmpty() ? sdkLevel : -1;
    }

signals:
    void logLine(LogLevel level, const QString& text);
    void busyChanged(bool busy);
    // A short step of a click began, in words for the progress row ("Looking for the headset
    // ..."); from the click on, so that the row answers at once.
    void waiting(const QString& what);
    void runStarted(PackageOperation operation, const QString& headset);
    // How far adb has read the package (-1 while unknown), its size, and ms since the start.
    void transferProgress(qint64 sent, qint64 total, qint64 elapsedMs);
    void runFinished();
    void finished(PackageOperation operation, const QString& headset, FlowOutcome outcome);
    // The viewer is on the headset and Uninstall would delete it and its data: answerRemoval
    // carries the answer. The flow stays busy meanwhile.
    void removalQuestion(const QString& headset);
    // The question is to close without an answer; the line that says why follows.
    void removalWithdrawn();
    // With setTakesTurns: the long run is due and waits for takeTurn().
    void longRunWanted(const QString& headset);

private:
    enum class Waiting
    {
        Nothing,
        WakeUp,
        Step,
        // Not an adb run: the gate asked after a failed long run whether the server is still there.
        CauseCheck,
        // The long run's turn, with setTakesTurns.
        Turn,
    };

    void begin();
    void nextStep();
    void apply(const StepVerdict& verdict);
    // Every adb run of a flow: through the gate, then on the session.
    void runAdbCommand(const QStringList& arguments);
    // A question answered from knownAnswer; false: adb is to be asked.
    bool takeKnownAnswer();
    void launch();
    // Launches, the gate having told whether the server that runs is ours.
    void launchBeside(bool ourServer);
    bool headsetAway() const;
    void tellHeadsetAway();
    void onGateChecked(const AdbServerCheck& check);
    void onRunEnded();
    void afterRun();
    void watchTransfer();
    void sampleTransfer();
    void afterLongRun();
    void tellLongRun(bool serverStopped);
    void finish(FlowOutcome outcome);
    const FlowStep& step() const { return steps.at(index); }

    AdbSession* session;
    Setup setup;
    RunWatch* runWatch = nullptr;
    AdbServerGate* gate = nullptr;
    std::function<std::optional<bool>(const QString&)> readiness;
    std::function<std::optional<QList<DeviceLine>>()> knownListing;
    std::function<std::optional<AdbRunResult>(const QString&, const QStringList&)> knownAnswer;
    // The run that waits for the gate's word, and what the session's run is for.
    bool gating = false;
    QStringList gatedArguments;
    Waiting waitingFor = Waiting::Nothing;
    QVector<FlowStep> steps;
    int index = -1;
    FlowFacts facts;
    std::optional<PackageOperation> pending;
    QString pendingSerial;
    bool busy = false;
    bool closed = false;
    bool asking = false;
    // Held from the listing that named the headset to the verdict.
    HeadsetClaim claim;
    // Kept past the flow, for the report for support.
    QString sdkSerial;
    int sdkLevel = -1;
    // The shipped package's SHA-256, kept across flows; a step that needs it waits for it.
    ShippedDigest ownDigest;
    ShippedDigest* digest = &ownDigest;
    // Which package file each headset holds, for the program's run.
    HeldPackages ownHeld;
    HeldPackages* held = &ownHeld;
    QMetaObject::Connection digestReady;
    bool takesTurns = false;
    bool awaitingDigest = false;
    void takeDigest();
    // The install's read of the package, sampled while adb runs: the progress and the stall rule.
    QTimer transferSampler;
    QElapsedTimer transferClock;
    std::unique_ptr<FileReadMeter> readMeter;
    std::unique_ptr<TransferStall> stall;
    qint64 packageBytes = 0;
    qint64 stallLimitMs;
    bool stalled = false;
    // The gate found a server of the client's version right before the long run.
    bool serverAtLaunch = false;
};
