#include "flowrunner.h"

#include "adbcommands.h"
#include "adbsession.h"
#include "adbwords.h"
#include "devicetracker.h"
#include "flowwords.h"
#include "outsidetext.h"
#include "runwatch.h"
#include "serverprobe.h"
#include "transferprogress.h"
#include "transferstall.h"

#include <QFileInfo>

namespace {

// Isolated, with the blanks at its end left outside, where the log's line joins them to the next
// words.
QString isolatedWords(const QString& words)
{
    int end = words.size();
    while (end > 0 && words.at(end - 1).isSpace()) {
        --end;
    }
    return isolated(words.left(end)) + words.mid(end);
}

} // namespace

FlowRunner::FlowRunner(AdbSession* adbSession, const Setup& runnerSetup, QObject* parent)
    : QObject(parent), session(adbSession), setup(runnerSetup), stallLimitMs(TransferStall::limitMs)
{
    connect(session, &AdbSession::runEnded, this, &FlowRunner::onRunEnded);
    transferSampler.setInterval(250);
    connect(&transferSampler, &QTimer::timeout, this, &FlowRunner::sampleTransfer);
    shareDigestOf(this);
}

void FlowRunner::shareDigestOf(FlowRunner* other)
{
    disconnect(digestReady);
    digest = other->digest;
    held = other->held;
    digestReady = connect(digest, &ShippedDigest::ready, this, [this] {
        if (awaitingDigest && busy && !closed) {
            takeDigest();
        }
    });
}

void FlowRunner::takeDigest()
{
    awaitingDigest = false;
    facts.shippedSha256 = digest->known(facts.apkPath);
    apply(step().read(facts, AdbRunResult()));
}

FlowRunner::~FlowRunner() = default;

void FlowRunner::followTracker(const DeviceTracker* tracker)
{
    if (!tracker) {
        readiness = nullptr;
        knownListing = nullptr;
        return;
    }
    readiness = [tracker](const QString& serial) { return tracker->listsReady(serial); };
    knownListing = [tracker] { return tracker->trackedListing(); };
}

void FlowRunner::setServerGate(AdbServerGate* serverGate)
{
    gate = serverGate;
    connect(gate, &AdbServerGate::checked, this, &FlowRunner::onGateChecked);
}

void FlowRunner::wakeUp()
{
    if (busy || gating || session->isRunning() || session->isClosed() || setup.folderUnusable) {
        // A click got there first; its own listing wakes adb.
        return;
    }
    waitingFor = Waiting::WakeUp;
    runAdbCommand(AdbCommand::devices());
}

bool FlowRunner::start(PackageOperation operation, const QString& serial)
{
    if (busy || closed || session->isClosed()) {
        return false;
    }
    busy = true;
    facts.operation = operation;
    emit busyChanged(true);
    if (waitingFor == Waiting::WakeUp) {
        // The wake-up run holds the session; the flow goes on when it ends.
        pending = operation;
        pendingSerial = serial;
        emit waiting(stepLookingForHeadset());
        return true;
    }
    pendingSerial = serial;
    begin();
    return true;
}

void FlowRunner::close()
{
    // After closeLeavingLongRun() the long run stays as it was left.
    const bool runLeft = closed;
    closeLeavingLongRun();
    if (!runLeft) {
        session->close();
    }
}

void FlowRunner::closeLeavingLongRun()
{
    closed = true;
    awaitingDigest = false;
    claim.release();
    waitingFor = Waiting::Nothing;
    pending.reset();
    gating = false;
    if (gate) {
        gate->stop();
    }
    transferSampler.stop();
    if (busy) {
        busy = false;
        emit busyChanged(false);
    }
}

void FlowRunner::answerRemoval(bool removeIt)
{
    if (!isAskingForRemoval() || closed) {
        return;
    }
    asking = false;
    if (!removeIt) {
        emit logLine(LogLevel::Info, removalCancelledLine());
        finish(FlowOutcome::Cancelled);
        return;
    }
    emit logLine(LogLevel::Info, workingLine(facts.operation));
    nextStep();
}

void FlowRunner::withdrawRemoval(const QString& line)
{
    if (!isAskingForRemoval() || closed) {
        return;
    }
    asking = false;
    emit removalWithdrawn();
    emit logLine(LogLevel::Error, line);
    finish(FlowOutcome::NoReadyHeadset);
}

void FlowRunner::begin()
{
    pending.reset();
    claim.release();
    const PackageOperation operation = facts.operation;
    facts = FlowFacts();
    facts.operation = operation;
    steps = stepsOf(operation);
    asking = false;
    index = -1;
    facts.adbPath = setup.adbPath;
    facts.apkPath = setup.apkPath;
    facts.folderUnusable = setup.folderUnusable;
    facts.wanted = pendingSerial;
    facts.held = held;
    nextStep();
}

void FlowRunner::nextStep()
{
    do {
        ++index;
    } while (step().taken && !step().taken(facts));
    const FlowStep& next = step();
    switch (next.kind) {
    case FlowStep::Kind::Local:
        apply(next.read(facts, AdbRunResult()));
        return;
    case FlowStep::Kind::Question:
        asking = true;
        emit removalQuestion(facts.headset);
        return;
    case FlowStep::Kind::ShippedDigest:
        awaitingDigest = true;
        if (digest->known(facts.apkPath).isEmpty()) {
            digest->prepare(facts.apkPath);
            return;
        }
        takeDigest();
        return;
    case FlowStep::Kind::Listing:
        if (const std::optional<QList<DeviceLine>> listed =
                knownListing ? knownListing() : std::nullopt) {
            // The tracking holds the server's listing: asking adb again would only add a run,
            // and there is nothing to wait for.
            apply(next.read(
                facts, answeredRun(next.arguments(facts), devicesListingText(*listed).toUtf8())));
            return;
        }
        break;
    case FlowStep::Kind::Query:
        if (takeKnownAnswer()) {
            return;
        }
        break;
    case FlowStep::Kind::LongRun:
        break;
    }
    // The flow's first listing has named its headset: no later run goes without it.
    const QStringList arguments = next.kind == FlowStep::Kind::Listing
                                      ? next.arguments(facts)
                                      : AdbCommand::onHeadset(facts.headset, next.arguments(facts));
    if (index + 1 < steps.size() && steps.at(index + 1).kind == FlowStep::Kind::ShippedDigest) {
        // The shipped package's digest is computed while the headset computes its own.
        digest->prepare(facts.apkPath);
    }
    serverAtLaunch = false;
    if (next.kind == FlowStep::Kind::LongRun && takesTurns) {
        gatedArguments = arguments;
        waitingFor = Waiting::Turn;
        emit longRunWanted(facts.headset);
        return;
    }
    waitingFor = Waiting::Step;
    QString (*const waitingWords)() = next.waiting;
    const int at = index;
    runAdbCommand(arguments);
    // Told once the run is on its way: the row's layout then overlaps the gate's answer. A run
    // that ended the flow at once has left nothing to wait for.
    if (waitingWords && busy && !closed && index == at && waitingFor == Waiting::Step) {
        emit waiting(waitingWords());
    }
}

bool FlowRunner::takeKnownAnswer()
{
    const FlowStep& next = step();
    const std::optional<AdbRunResult> known =
        knownAnswer ? knownAnswer(facts.headset, next.arguments(facts)) : std::nullopt;
    if (!known) {
        return false;
    }
    // Only an answer that lets the flow go on, and that the step lets stand, is taken; one that
    // stops it is the headset's own word of the moment.
    const FlowFacts before = facts;
    const StepVerdict verdict = next.read(facts, *known);
    if (verdict.finished || verdict.again ||
        (next.knownAnswerStands && !next.knownAnswerStands(facts))) {
        facts = before;
        return false;
    }
    apply(verdict);
    return true;
}

bool FlowRunner::endTurnWaitIfAway()
{
    if (!isWaitingForTurn() || closed) {
        return false;
    }
    // The check is the one made before the run itself.
    waitingFor = Waiting::Step;
    if (!headsetAway()) {
        waitingFor = Waiting::Turn;
        return false;
    }
    tellHeadsetAway();
    return true;
}

void FlowRunner::takeTurn()
{
    if (!isWaitingForTurn() || closed) {
        return;
    }
    waitingFor = Waiting::Step;
    runAdbCommand(gatedArguments);
}

void FlowRunner::apply(const StepVerdict& verdict)
{
    // One flow per headset across every copy of the program, the window's and the command line's.
    if (!verdict.finished && !facts.headset.isEmpty() && !claim.isHeld() &&
        !claim.take(facts.headset)) {
        emit logLine(LogLevel::Error, headsetBusyLine(facts.headset, claim.holderProcessId()));
        finish(FlowOutcome::HeadsetBusy);
        return;
    }
    if (!verdict.line.isEmpty()) {
        emit logLine(verdict.level, verdict.line);
    }
    if (verdict.finished) {
        finish(verdict.outcome);
        return;
    }
    if (verdict.again) {
        // nextStep() takes the step after index: the one found is taken again.
        for (int i = index - 1; i >= 0; --i) {
            if (steps.at(i).read == verdict.again) {
                index = i - 1;
                break;
            }
        }
    }
    nextStep();
}

void FlowRunner::runAdbCommand(const QStringList& arguments)
{
    gatedArguments = arguments;
    if (gate && gate->vouchesForServer()) {
        // Still the server that answered the client's version: nothing to ask it first.
        launchBeside(true);
        return;
    }
    if (gate) {
        // The client runs once the gate has said that it harms no other program's server.
        gating = true;
        gate->check();
        return;
    }
    launch();
}

void FlowRunner::launchBeside(bool ourServer)
{
    // Only a long run that began beside our server can have failed because the server went.
    if (waitingFor == Waiting::Step && step().kind == FlowStep::Kind::LongRun) {
        serverAtLaunch = ourServer;
    }
    launch();
}

bool FlowRunner::isInLongRun() const
{
    return busy && waitingFor == Waiting::Step && step().kind == FlowStep::Kind::LongRun &&
           session->isRunning();
}

bool FlowRunner::headsetAway() const
{
    if (waitingFor != Waiting::Step || step().kind == FlowStep::Kind::Listing || !readiness) {
        return false;
    }
    const std::optional<bool> ready = readiness(facts.headset);
    return ready && !*ready;
}

void FlowRunner::tellHeadsetAway()
{
    waitingFor = Waiting::Nothing;
    bool afterLongRun = false;
    for (int i = 0; i < index; ++i) {
        afterLongRun = afterLongRun || steps.at(i).kind == FlowStep::Kind::LongRun;
    }
    if (afterLongRun) {
        // The change is made; only its check goes unasked.
        AdbRunResult notRun;
        notRun.abortReason = headsetDisconnectedReason();
        notRun.aborted = true;
        apply(step().read(facts, notRun));
        return;
    }
    emit logLine(LogLevel::Error,
                 headsetAwayLine(facts.operation, facts.cleanupRan && facts.dataLeft.isEmpty()));
    facts.failure = FlowFailure::Unplugged;
    finish(FlowOutcome::NoReadyHeadset);
}

void FlowRunner::launch()
{
    if (headsetAway()) {
        tellHeadsetAway();
        return;
    }
    const bool longRun = waitingFor == Waiting::Step && step().kind == FlowStep::Kind::LongRun;
    // A start that fails at once has told its end before start() returns; onRunEnded takes it.
    session->start(setup.adbPath, gatedArguments,
                   longRun ? AdbSession::noTimeLimit : session->timeLimit());
    if (!longRun) {
        return;
    }
    if (runWatch) {
        runWatch->watch(facts.headset);
    }
    if (session->isRunning()) {
        // The package's size as adb begins: a file cut short later is what the stall tells.
        watchTransfer();
        emit runStarted(facts.operation, facts.headset);
        // The first sample at once, so that the row has it.
        if (readMeter) {
            sampleTransfer();
        }
    }
}

void FlowRunner::onGateChecked(const AdbServerCheck& check)
{
    if (!gating) {
        return; // closed meanwhile, or a check for someone else
    }
    gating = false;
    if (waitingFor == Waiting::CauseCheck) {
        waitingFor = Waiting::Nothing;
        tellLongRun(serverAtLaunch && check.kind == AdbServerCheck::NoServer);
        return;
    }
    // A client that cannot even start harms nothing: its run tells why it failed.
    if (check.clientMayRun() || check.clientFailedToStart) {
        launchBeside(check.kind == AdbServerCheck::OurVersion);
        return;
    }
    const Waiting was = waitingFor;
    waitingFor = Waiting::Nothing;
    if (was == Waiting::WakeUp) {
        // Nothing to tell: the status line says why; a click asked for meanwhile tells it.
        if (pending) {
            begin();
        }
        return;
    }
    emit logLine(LogLevel::Error, serverCheckClickLine(check));
    finish(FlowOutcome::AdbUnusable);
}

void FlowRunner::onRunEnded()
{
    const Waiting was = waitingFor;
    if (was == Waiting::Nothing || was == Waiting::CauseCheck || gating) {
        return;
    }
    waitingFor = Waiting::Nothing;
    // The next run starts from the event loop, not from inside the process object's signal.
    QTimer::singleShot(0, this, [this, was] {
        if (closed) {
            return;
        }
        if (was == Waiting::WakeUp) {
            if (pending) {
                begin();
            }
            return;
        }
        afterRun();
    });
}

void FlowRunner::afterRun()
{
    if (step().kind == FlowStep::Kind::LongRun) {
        afterLongRun();
        return;
    }
    apply(step().read(facts, session->lastResult()));
}

void FlowRunner::watchTransfer()
{
    stalled = false;
    readMeter.reset();
    stall.reset();
    if (facts.operation != PackageOperation::Install) {
        return;
    }
    const QFileInfo package(setup.apkPath);
    packageBytes = package.size();
    readMeter = std::make_unique<FileReadMeter>(session->processId(), package.absoluteFilePath(),
                                                packageBytes);
    stall = std::make_unique<TransferStall>(packageBytes, stallLimitMs);
    transferClock.start();
    transferSampler.start();
}

void FlowRunner::sampleTransfer()
{
    if (!session->isRunning() || !stall || !readMeter) {
        transferSampler.stop();
        return;
    }
    const qint64 elapsed = transferClock.elapsed();
    const qint64 position = readMeter->position();
    emit transferProgress(position, packageBytes, elapsed);
    if (stall->stalledAt(elapsed, position)) {
        transferSampler.stop();
        stalled = true;
        session->abort(transferStalledReason());
    }
}

void FlowRunner::afterLongRun()
{
    transferSampler.stop();
    if (runWatch) {
        runWatch->stop();
    }
    emit runFinished();

    const AdbRunResult& run = session->lastResult();
    if (runFailureText(run).isEmpty()) {
        apply(step().read(facts, run));
        return;
    }
    const bool gone = runWatch && runWatch->headsetGone();
    const bool serverStopped = runWatch && runWatch->serverStopped();
    if (gate && serverAtLaunch && !gone && !stalled && !serverStopped) {
        // A failed run against a server that was there: whether it still is tells the cause.
        waitingFor = Waiting::CauseCheck;
        gating = true;
        gate->check();
        return;
    }
    tellLongRun(serverStopped);
}

void FlowRunner::tellLongRun(bool serverStopped)
{
    const PackageOperation operation = facts.operation;
    const QString failure = runFailureText(session->lastResult());
    const QString note = facts.dataLeft.isEmpty() ? QString() : dataLeftNote(facts.dataLeft);
    const bool left = runWatch && runWatch->headsetLeft();
    const bool gone = runWatch && runWatch->headsetGone();
    const bool cleanupRan = facts.cleanupRan && facts.dataLeft.isEmpty();
    QString line;
    facts.failure = failureOfAdbWords(failure);
    if (stalled) {
        facts.failure = FlowFailure::Stalled;
        line = transferStalledText(static_cast<int>(stallLimitMs / 1000));
    } else if (serverStopped) {
        facts.failure = FlowFailure::AdbStopped;
        line = serverStoppedText(operation, cleanupRan);
    } else if (gone) {
        facts.failure = FlowFailure::Unplugged;
        line = headsetGoneText(operation, runWatch->grace() / 1000, cleanupRan);
    } else {
        if (facts.failure == FlowFailure::None && left) {
            facts.failure = FlowFailure::Unplugged;
        }
        QString advice = failureAdvice(failure, operation, cleanupRan);
        if (advice.isEmpty() && left) {
            advice = lostConnectionAdvice(operation, cleanupRan);
        }
        line = isolatedWords(cutForLog(failure)) +
               (advice.isEmpty() ? QString() : QStringLiteral(" -> ") + advice);
    }
    emit logLine(LogLevel::Error, failurePrefix(operation) + line + note);
    finish(FlowOutcome::Failed);
}

void FlowRunner::finish(FlowOutcome outcome)
{
    claim.release();
    if (facts.systemAsked) {
        sdkSerial = facts.headset;
        sdkLevel = facts.figures.headsetSdk;
    }
    busy = false;
    awaitingDigest = false;
    if (facts.operation == PackageOperation::Uninstall || outcome != FlowOutcome::Done) {
        // A removal, or an install that failed half-way, leaves a file that nobody knows.
        held->forget(facts.headset);
    }
    if (facts.operation == PackageOperation::Install && outcome == FlowOutcome::Done) {
        // The headset now holds this package: the next click compares against it at once.
        digest->prepare(facts.apkPath);
    }
    emit busyChanged(false);
    emit finished(facts.operation, facts.headset, outcome);
}
