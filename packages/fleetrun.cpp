/*
 * Takes one operation through several headsets by holding a small set of flags for each and
 * letting its FlowRunner's signals change them. wire() connects those signals; each change is
 * followed by an attempt at the steps that concern the headsets together: giveTurns() for the long
 * runs, askWhenAllReached() for the removal question, endWhenAllDone() for the summary. Runner
 * calls can come back here before they return, so the flags are set ahead of such calls, and
 * holdEnd puts off the question and the end while a loop over the headsets is under way. Once
 * ended is set, by the summary or by close(), these steps do nothing.
 */
#include "fleetrun.h"

#include "adbsession.h"
#include "devicelines.h"
#include "devicetracker.h"
#include "flowrunner.h"
#include "flowwords.h"
#include "runwatch.h"
#include "tiedchildprocess.h"

#include <algorithm>

// Sorts the verdicts for the line's wording. Done with a word means the runner found no viewer, so
// that headset is listed apart and not as a failure; Done without a word adds nothing but its
// count.
QString fleetSummaryLine(PackageOperation operation, const QList<FleetVerdict>& verdicts)
{
    QList<FleetFailure> failures;
    QStringList withoutViewer;
    for (const FleetVerdict& verdict : verdicts) {
        if (verdict.outcome == FlowOutcome::Done && !verdict.word.isEmpty()) {
            withoutViewer.append(headsetName(verdict.model, verdict.serial));
        } else if (verdict.outcome != FlowOutcome::Done) {
            // A verdict that has no word still needs one in the summary, so it is derived from the
            // outcome alone.
            failures.append(
                {headsetName(verdict.model, verdict.serial),
                 verdict.word.isEmpty() ? failureWord(verdict.outcome, {}) : verdict.word});
        }
    }
    return fleetSummaryLine(operation, verdicts.size(), failures, withoutViewer);
}

ClickChoice chooseClickSerials(PackageOperation operation, const QStringList& ready,
                               std::optional<PackageOperation> retryOf,
                               const QList<FleetVerdict>& lastVerdicts)
{
    // An empty retryOf differs from either operation, so a click with no failed run before it
    // takes all the ready headsets.
    if (retryOf != operation) {
        return {ready, false};
    }
    ClickChoice retry{{}, true};
    // With A done, B and C failed, and A and B ready now, the retry is B alone. With only A ready
    // nothing is collected, and the click falls back to A with retrying false.
    for (const FleetVerdict& verdict : lastVerdicts) {
        if (verdict.outcome != FlowOutcome::Done && ready.contains(verdict.serial)) {
            retry.serials.append(verdict.serial);
        }
    }
    return retry.serials.isEmpty() ? ClickChoice{ready, false} : retry;
}

FleetRun::FleetRun(const Setup& runSetup, QObject* parent) : QObject(parent), setup(runSetup)
{
    // With a limit of 0 or less giveTurns() would never hand out a turn, and each headset would
    // wait at its long run for good.
    setup.transfersAtOnce = std::max(1, setup.transfersAtOnce);
}

FleetRun::~FleetRun()
{
    // The runner and the watch were both built on the session, so they go before it. All three are
    // children of this object; deleting them here takes them off its child list, so QObject's
    // destructor does not delete them again.
    for (Headset* headset : qAsConst(headsets)) {
        delete headset->runner;
        delete headset->watch;
        delete headset->session;
        // A run left to finish after Close keeps its process object, as the one flow's does.
        if (headset->process->state() == QProcess::NotRunning) {
            delete headset->process;
        }
        delete headset;
    }
}

void FleetRun::start(PackageOperation operation, const QStringList& serials,
                     const QStringList& models)
{
    if (started) {
        return;
    }
    op = operation;
    for (int i = 0; i < serials.size(); ++i) {
        auto* headset = new Headset;
        headset->serial = serials.at(i);
        // value() gives an empty string past the list's end, so models may be shorter than
        // serials.
        headset->model = models.value(i);
        headset->prefix = headsetName(headset->model, headset->serial) + QStringLiteral(": ");
        // The outcome is Failed until the headset ends, so verdicts() read during the run does not
        // show an unfinished headset as done.
        headset->verdict = {headset->serial, headset->model, FlowOutcome::Failed, QString()};
        // Without a parent, as the one flow's: an install's own run may finish after the program.
        headset->process = new AdbProcess();
        headset->session = new AdbSession(headset->process, this);
        headset->session->setTimeLimit(setup.shortRunMs);
        headset->runner = new FlowRunner(
            headset->session, {setup.adbPath, setup.apkPath, setup.folderUnusable}, this);
        headset->watch = new RunWatch(setup.tracker, headset->session, this);
        headset->watch->setGrace(setup.headsetGoneGraceMs);
        wire(headset);
        headsets.append(headset);
    }
    started = true;
    emit busyChanged(true);
    // A runner may end before start() returns (no adb): the run ends once all have started.
    ++holdEnd;
    for (Headset* headset : qAsConst(headsets)) {
        // A runner that refuses to start emits no finished signal, so its end is recorded by hand;
        // otherwise the run would wait for it for ever.
        if (!headset->runner->start(op, headset->serial)) {
            onFinished(headset, FlowOutcome::Refused);
        }
    }
    --holdEnd;
    askWhenAllReached();
    endWhenAllDone();
}

void FleetRun::wire(Headset* headset)
{
    FlowRunner* runner = headset->runner;
    runner->setRunWatch(headset->watch);
    if (setup.gate) {
        runner->setServerGate(setup.gate);
    }
    if (setup.digestOf) {
        runner->shareDigestOf(setup.digestOf);
    }
    runner->setStallLimit(setup.stallLimitMs);
    runner->setProgressInterval(setup.progressIntervalMs);
    // Makes the runner stop before its long run and emit longRunWanted; it goes on only when
    // giveTurns() calls takeTurn().
    runner->setTakesTurns(true);
    DeviceTracker* tracker = setup.tracker;
    runner->followTracker(tracker);
    runner->setKnownAnswer(setup.knownAnswer);
    if (tracker) {
        // A run that gets to adb before the tracking does wakes it, as the one flow's does.
        connect(headset->session, &AdbSession::runEnded, tracker, &DeviceTracker::start);
    }
    const QString serial = headset->serial;
    connect(runner, &FlowRunner::logLine, this,
            [this, headset](LogLevel level, const QString& text) {
                const QString line = headset->prefix + text;
                emit headsetLogLine(headset->serial, level, line);
                emit logLine(level, line);
            });
    connect(runner, &FlowRunner::waiting, this,
            [this, serial](const QString& what) { emit headsetWaiting(serial, what); });
    connect(runner, &FlowRunner::longRunWanted, this, [this, headset] {
        headset->wantsTurn = true;
        // Only a headset that cannot go at once is told to wait: with a limit of 4 and four turns
        // taken, the fifth gets this line and stays flagged until endTurn() frees a place.
        if (turnsTaken >= setup.transfersAtOnce) {
            emit headsetWaiting(headset->serial, transferTurnLine(setup.transfersAtOnce));
        }
        giveTurns();
    });
    connect(runner, &FlowRunner::runStarted, this,
            [this, serial](PackageOperation operation, const QString&) {
                emit headsetTransferStarted(operation, serial);
            });
    connect(runner, &FlowRunner::transferProgress, this,
            [this, serial](qint64 sent, qint64 total, qint64 elapsedMs) {
                emit headsetProgress(serial, sent, total, elapsedMs);
            });
    // The turn is given back as soon as the long run ends, so the check that follows it does not
    // keep the next headset waiting.
    connect(runner, &FlowRunner::runFinished, this, [this, headset] {
        emit headsetTransferFinished(headset->serial);
        endTurn(headset);
    });
    connect(runner, &FlowRunner::removalQuestion, this, [this, headset] {
        headset->asking = true;
        askWhenAllReached();
    });
    connect(runner, &FlowRunner::finished, this,
            [this, headset](PackageOperation, const QString&, FlowOutcome outcome) {
                onFinished(headset, outcome);
            });
}

// Hands out free turns one at a time, going back to the first headset after each, until the limit
// is reached or a pass finds nobody waiting. With a limit of 2 and A, B and C waiting, A and B go
// and C stays flagged.
void FleetRun::giveTurns()
{
    // A turn that ends at once gives the next from inside this loop; the loop takes it.
    if (giving) {
        return;
    }
    giving = true;
    for (bool given = true; given && !ended;) {
        given = false;
        for (Headset* headset : qAsConst(headsets)) {
            if (turnsTaken >= setup.transfersAtOnce) {
                break;
            }
            if (!headset->wantsTurn) {
                continue;
            }
            // The flags and the count change before takeTurn(), because a headset found away ends
            // inside that call, and endTurn() must then see inTurn to give the place back.
            headset->wantsTurn = false;
            headset->inTurn = true;
            ++turnsTaken;
            given = true;
            headset->runner->takeTurn();
            break; // the list may have changed its flags meanwhile
        }
    }
    giving = false;
}

// May be called for a headset that holds no turn, and twice for one that did: inTurn lets the
// count drop once per turn. Clearing wantsTurn keeps a headset that ended while waiting from being
// given a turn.
void FleetRun::endTurn(Headset* headset)
{
    headset->wantsTurn = false;
    if (!headset->inTurn) {
        return;
    }
    headset->inTurn = false;
    --turnsTaken;
    giveTurns();
}

void FleetRun::onFinished(Headset* headset, FlowOutcome outcome)
{
    if (headset->done || ended) {
        return;
    }
    // Comes before done is set: the freed turn may start another headset that ends at once, and
    // the run must not be summed up before this headset's verdict is recorded.
    endTurn(headset);
    headset->done = true;
    headset->asking = false;
    headset->verdict.outcome = outcome;
    headset->verdict.word = outcome == FlowOutcome::Done && headset->runner->foundNoViewer()
                                ? noViewerWord()
                                : failureWord(outcome, headset->runner->failure());
    emit headsetFinished(op, headset->serial, outcome, headset->verdict.word);
    askWhenAllReached();
    endWhenAllDone();
}

QStringList FleetRun::askingSerials() const
{
    QStringList serials;
    for (const Headset* headset : headsets) {
        if (headset->asking) {
            serials.append(headset->serial);
        }
    }
    return serials;
}

// Opens the question at most once in a run, when each headset has either ended or come to its
// question. While A asks and C is still being looked at, nothing is emitted; if C then fails, the
// question names A alone. When no headset asks, question stays NotYet and the run simply ends.
void FleetRun::askWhenAllReached()
{
    if (question != Question::NotYet || holdEnd > 0 || ended) {
        return;
    }
    const bool allReached = std::all_of(headsets.cbegin(), headsets.cend(),
                                        [](const Headset* h) { return h->done || h->asking; });
    const QStringList serials = askingSerials();
    if (!allReached || serials.isEmpty()) {
        return;
    }
    question = Question::Open;
    emit removalQuestionSeveral(serials);
}

void FleetRun::answerRemoval(bool removeIt)
{
    if (question != Question::Open || ended) {
        return;
    }
    // Set before the runners are answered, so a second answer arriving meanwhile is ignored.
    question = Question::Over;
    ++holdEnd;
    for (Headset* headset : qAsConst(headsets)) {
        if (headset->asking) {
            headset->asking = false;
            // On a no, the runner finishes as Cancelled inside this call; holdEnd keeps the
            // summary back until the loop has answered everyone.
            headset->runner->answerRemoval(removeIt);
        }
    }
    --holdEnd;
    endWhenAllDone();
}

bool FleetRun::isReady(const QString& serial) const
{
    // Needs a tracker; both callers test for one, and that it is tracking, before they ask.
    return classifyDeviceState(setup.tracker->stateOf(serial)) == DeviceState::Ready;
}

void FleetRun::followListing()
{
    // adb not answering says nothing of the headsets; the runs after the answer find it out.
    if (!started || ended || !setup.tracker || !setup.tracker->isTracking() ||
        setup.tracker->status().kind == HeadsetStatus::AdbNotWorking) {
        return;
    }
    ++holdEnd;
    bool dropped = false;
    for (Headset* headset : qAsConst(headsets)) {
        // A headset that left while it waits for its turn is told now, not once a turn is free.
        if (headset->wantsTurn && !isReady(headset->serial) &&
            headset->runner->endTurnWaitIfAway()) {
            headset->wantsTurn = false;
        }
        if (headset->asking && !isReady(headset->serial)) {
            // Cleared first, since withdrawRemoval() ends the headset at once and askingSerials()
            // must no longer count it.
            headset->asking = false;
            dropped = true;
            headset->runner->withdrawRemoval(removalHeadsetLeftLine(headset->serial));
        }
    }
    --holdEnd;
    // Only a question already shown needs correcting. If it named A and B and A leaves, it now
    // names B; if B leaves too, it is withdrawn. Before it opens, a headset that left is just
    // missing from it.
    if (dropped && question == Question::Open) {
        const QStringList rest = askingSerials();
        if (rest.isEmpty()) {
            question = Question::Over;
            emit removalWithdrawn();
        } else {
            emit removalQuestionChanged(rest);
        }
    }
    askWhenAllReached();
    endWhenAllDone();
}

void FleetRun::endWhenAllDone()
{
    if (!started || ended || holdEnd > 0) {
        return;
    }
    if (!std::all_of(headsets.cbegin(), headsets.cend(),
                     [](const Headset* h) { return h->done; })) {
        return;
    }
    // Set before the signals below, so that a slot finds isBusy() false and cannot bring about a
    // second end.
    ended = true;
    const QList<FleetVerdict> all = verdicts();
    const bool allDone = std::all_of(all.cbegin(), all.cend(), [](const FleetVerdict& v) {
        return v.outcome == FlowOutcome::Done;
    });
    const bool onlyCancelled = std::all_of(all.cbegin(), all.cend(), [](const FleetVerdict& v) {
        return v.outcome == FlowOutcome::Done || v.outcome == FlowOutcome::Cancelled;
    });
    // Cancelled needs every headset to be either done or cancelled. One done, one cancelled and
    // one with HeadsetBusy give Failed, and the summary is logged as an error.
    const FlowOutcome outcome = allDone         ? FlowOutcome::Done
                                : onlyCancelled ? FlowOutcome::Cancelled
                                                : FlowOutcome::Failed;
    const LogLevel level = outcome == FlowOutcome::Done        ? LogLevel::Success
                           : outcome == FlowOutcome::Cancelled ? LogLevel::Info
                                                               : LogLevel::Error;
    emit logLine(level, fleetSummaryLine(op, all));
    emit busyChanged(false);
    emit finished(op, outcome);
}

void FleetRun::close(bool leaveLongRuns)
{
    // Read before ended is set, because isBusy() depends on it; busyChanged(false) is then not
    // repeated for a run already over.
    const bool wasBusy = isBusy();
    ended = true;
    for (Headset* headset : qAsConst(headsets)) {
        FlowRunner* runner = headset->runner;
        // A run whose headset is not there now would wait for it for good, and act whenever
        // it came back.
        const bool away =
            setup.tracker && setup.tracker->isTracking() && !isReady(runner->headset());
        // Only a long run on a headset that is away is closed despite leaveLongRuns. Without a
        // tracker, or while it is not tracking, away is false and the run is left.
        if (leaveLongRuns && !(runner->isInLongRun() && away)) {
            runner->closeLeavingLongRun();
        } else {
            runner->close();
        }
    }
    if (wasBusy) {
        emit busyChanged(false);
    }
}

QStringList FleetRun::serials() const
{
    QStringList all;
    for (const Headset* headset : headsets) {
        all.append(headset->serial);
    }
    return all;
}

QList<FleetVerdict> FleetRun::verdicts() const
{
    QList<FleetVerdict> all;
    for (const Headset* headset : headsets) {
        all.append(headset->verdict);
    }
    return all;
}
