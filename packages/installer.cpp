/*
 * Joins the parts behind the front ends: it builds them, wires their signals together and passes
 * their news on as its own. A click enters through startClick(), start() or startOn() and runs
 * either in the one FlowRunner or, for several headsets, in a FleetRun that lives until
 * fleetEnded(). The tracker's listings drive the viewer queries, the open removal question and the
 * memory of recent status answers, which the next click may reuse. begin() sets things going once
 * the front end has connected, and close() must decide what happens to a running adb before the
 * program ends.
 */
#include "installer.h"

#include "adbcommands.h"
#include "adbsession.h"
#include "devicekind.h"
#include "devicelines.h"
#include "devicetracker.h"
#include "flowrunner.h"
#include "flowwords.h"
#include "runhistory.h"
#include "runwatch.h"
#include "serverprobe.h"
#include "shippedpackage.h"
#include "statusmemory.h"
#include "tiedchildprocess.h"
#include "vieweronheadset.h"

#include <QCoreApplication>
#include <QFile>

Installer::Installer(const QString& programFolder, QObject* parent)
    : QObject(parent), folder(programFolder)
{
    // Qt needs the type registered by name before a queued signal can carry it.
    qRegisterMetaType<FlowOutcome>("FlowOutcome");
    // Deliberately without a parent: an install's own run finishes after the program has gone.
    adbProcess = new AdbProcess();
    session = new AdbSession(adbProcess, this);
    tracker = new DeviceTracker(adbPath(), this);
    gate = new AdbServerGate(adbPath(), this);
    flows = new FlowRunner(session, {adbPath(), apkPath(), false}, this);
    flows->setServerGate(gate);
    runWatch = new RunWatch(tracker, session, this);
    flows->setRunWatch(runWatch);
    flows->followTracker(tracker);
    statusMemory = std::make_unique<StatusMemory>();
    statusClock.start();
    flows->setKnownAnswer([this](const QString& serial, const QStringList& arguments) {
        return knownAnswer(serial, arguments);
    });
    package = new ShippedPackage(apkPath(), this);
    viewerQuery = new ViewerOnHeadset(adbPath(), flows, this);
    viewerQuery->setServerGate(gate);
    askedQuery = new ViewerOnHeadset(adbPath(), flows, this);
    askedQuery->setServerGate(gate);
    // A fleet's flows run outside the FlowRunner that the queries were given, so they learn of
    // them through this callback. It reads fleet at each call, so nothing has to be updated when a
    // run starts or ends.
    viewerQuery->setOtherFlowsBusy([this] { return fleet != nullptr; });
    askedQuery->setOtherFlowsBusy([this] { return fleet != nullptr; });

    // After the first adb run the server is up, so the tracker does not race it to start one.
    connect(session, &AdbSession::runEnded, tracker, &DeviceTracker::start);
    // A wake-up that the gate held back ran no adb: the status tells why all the same.
    connect(gate, &AdbServerGate::checked, tracker, [this](const AdbServerCheck& check) {
        if (!check.clientMayRun()) {
            tracker->start();
        }
    });
    // Before the front ends hear the status: the flow ends with its own words.
    connect(tracker, &DeviceTracker::statusChanged, this,
            [this](const HeadsetStatus& status, const QString&) { followQuestion(status); });
    connect(tracker, &DeviceTracker::statusChanged, this, &Installer::statusChanged);
    // The viewer on the ready headset; asked again after every verdict.
    connect(tracker, &DeviceTracker::statusChanged, viewerQuery,
            [this](const HeadsetStatus& status, const QString&) {
                // With no single ready headset the query is given an empty serial instead of the
                // last one.
                viewerQuery->ask(status.kind == HeadsetStatus::Ready ? status.serial : QString());
            });
    // Qt calls slots in the order they were connected, so the front ends hear of a new listing
    // before the fleet follows it and before old answers are dropped.
    connect(tracker, &DeviceTracker::devicesListed, this, &Installer::headsetsChanged);
    connect(tracker, &DeviceTracker::devicesListed, this, [this] {
        if (fleet) {
            fleet->followListing();
        }
    });
    // What the status reads is the next click's to take while it is young and the headset stays.
    for (ViewerOnHeadset* query : {viewerQuery, askedQuery}) {
        connect(query, &ViewerOnHeadset::answersRead, this,
                [this](const QString& serial, const StatusAnswers& answers) {
                    statusMemory->remember(serial, answers, statusClock.elapsed());
                });
    }
    connect(tracker, &DeviceTracker::devicesListed, this, [this](const QList<DeviceLine>& listed) {
        QStringList ready;
        for (const DeviceLine& device : listed) {
            if (classifyDeviceState(device.state) == DeviceState::Ready) {
                ready << device.serial;
            }
        }
        // A headset that left or is no longer ready loses its answers, so after coming back it is
        // asked afresh.
        statusMemory->keepOnly(ready);
    });
    // Without tracking, a headset could leave and return unnoticed, so no remembered answer can be
    // relied on.
    connect(tracker, &DeviceTracker::trackingLost, this, [this] { statusMemory->forgetAll(); });
    // A flow may have changed the headset: the status asks it again after every verdict.
    connect(flows, &FlowRunner::finished, this,
            [this](PackageOperation, const QString& serial, FlowOutcome) {
                statusMemory->forget(serial);
            });
    connect(viewerQuery, &ViewerOnHeadset::answered, this, &Installer::viewerKnown);
    connect(viewerQuery, &ViewerOnHeadset::gaugesRead, this, &Installer::gaugesKnown);
    connect(askedQuery, &ViewerOnHeadset::gaugesRead, this, &Installer::gaugesKnown);
    connect(askedQuery, &ViewerOnHeadset::answered, this,
            [this](const QString& serial, const InstalledVersion& viewer) {
                // The answered serial leaves the queue before the next is asked, and value(0)
                // gives an empty serial once the queue is empty. viewerKnown() comes last, so a
                // listener that calls askViewer() finds the queue already moved on.
                viewersToAsk.removeOne(serial);
                askedQuery->ask(viewersToAsk.value(0));
                viewerKnown(serial, viewer);
            });
    connect(package, &ShippedPackage::changed, this, &Installer::shippedPackageChanged);
    // This hands the defaults to the session, queries, flows, tracker, gate and run watch, so it
    // has to come after all of them are made.
    setLimits(Limits());

    connect(flows, &FlowRunner::logLine, this, &Installer::logLine);
    connect(flows, &FlowRunner::busyChanged, this, &Installer::busyChanged);
    connect(flows, &FlowRunner::waiting, this, &Installer::waiting);
    connect(flows, &FlowRunner::runStarted, this, &Installer::transferStarted);
    connect(flows, &FlowRunner::transferProgress, this, &Installer::transferProgress);
    connect(flows, &FlowRunner::runFinished, this, &Installer::transferFinished);
    connect(flows, &FlowRunner::removalQuestion, this, &Installer::removalQuestion);
    connect(flows, &FlowRunner::removalWithdrawn, this, &Installer::removalWithdrawn);
    connect(flows, &FlowRunner::finished, this, &Installer::finished);
    // The program's event loop ends while a flow runs: its adb is stopped, nothing more is told.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, flows,
            &FlowRunner::close);
}

Installer::~Installer()
{
    // Before the members that its signals reach are gone.
    delete tracker;
    // The children are otherwise deleted by QObject's destructor, after statusMemory and the other
    // members are gone, while the tracker's slots still use them.
    tracker = nullptr;
}

std::optional<AdbRunResult> Installer::knownAnswer(const QString& serial,
                                                   const QStringList& arguments) const
{
    // The age is measured on statusClock, the same clock that stamped the answers when they were
    // remembered.
    return statusMemory->answerFor(serial, arguments, statusClock.elapsed(),
                                   currentLimits.statusAnswersMaxAgeMs);
}

QString Installer::adbPath() const
{
    return folder + QStringLiteral("/libexec/adb");
}

QString Installer::apkPath() const
{
    return folder + QStringLiteral("/Resources/VormixVRViewer.apk");
}

void Installer::setProgramFolderUnusable(bool unusable)
{
    // Kept here as well as in flows, because each later FleetRun copies it into its setup.
    folderUnusable = unusable;
    flows->setFolderUnusable(unusable);
}

void Installer::setLimits(const Limits& limits)
{
    // knownAnswer() reads the age limit from here at each call, while a FleetRun copies its limits
    // when it is made. A fleet already running is therefore not reached by a change.
    currentLimits = limits;
    session->setTimeLimit(limits.shortRunMs);
    viewerQuery->setTimeLimit(limits.shortRunMs);
    viewerQuery->setBatteryInterval(limits.batteryIntervalMs);
    askedQuery->setTimeLimit(limits.shortRunMs);
    flows->setStallLimit(limits.stallLimitMs);
    flows->setProgressInterval(limits.progressIntervalMs);
    tracker->setAnswerLimit(limits.answerLimitMs);
    tracker->setGateLimit(limits.gateLimitMs);
    gate->setLimit(limits.gateLimitMs);
    runWatch->setGrace(limits.headsetGoneGraceMs);
}

void Installer::tellDeliveredFolder()
{
    for (const QString& line : deliveredFolderProblems(folderUnusable, adbPath(), apkPath())) {
        emit logLine(LogLevel::Error, line);
    }
    // The manifest is looked at only when there is a package to read, so a missing one does not
    // also bring the unreadable-package line.
    if (folderUnusable || !QFile::exists(apkPath())) {
        return;
    }
    if (!package->isReadable()) {
        emit logLine(LogLevel::Error, unreadablePackageLine(package->manifest().read));
    }
}

void Installer::begin()
{
    // A second call does nothing, so the wake-up is asked for once.
    if (begun) {
        return;
    }
    begun = true;
    // When the wake-up's adb run ends, or the gate holds it back, the connections made in the
    // constructor start the tracker.
    flows->wakeUp();
}

bool Installer::start(PackageOperation operation, const QString& serial)
{
    // A running fleet refuses the single flow before flows is even asked.
    if (fleet || !flows->start(operation, serial)) {
        return false;
    }
    // Cleared only after a start that succeeded: a refused click leaves the offer to retry the
    // failed headsets in place.
    retryOf.reset();
    return true;
}

bool Installer::startOn(PackageOperation operation, const QStringList& serials)
{
    QStringList chosen;
    for (const QString& serial : serials) {
        // Empty and repeated serials drop out and the order stays: A, empty, B, A becomes A, B. A
        // repeat would otherwise give one headset two flows.
        if (!serial.isEmpty() && !chosen.contains(serial)) {
            chosen.append(serial);
        }
    }
    // One headset needs no fleet; it takes the single flow, with that flow's signals and its
    // verdict under its own serial.
    if (chosen.size() == 1) {
        return start(operation, chosen.first());
    }
    if (chosen.isEmpty() || closing || isBusy()) {
        return false;
    }
    QStringList models;
    const QList<HeadsetView> views = headsets();
    // models runs parallel to chosen, so a headset missing from the listing still gets an entry,
    // an empty one.
    for (const QString& serial : chosen) {
        const auto view = std::find_if(views.cbegin(), views.cend(),
                                       [&](const HeadsetView& v) { return v.serial == serial; });
        models.append(view == views.cend() ? QString() : view->model);
    }
    FleetRun::Setup setup;
    setup.adbPath = adbPath();
    setup.apkPath = apkPath();
    setup.folderUnusable = folderUnusable;
    // The tracker, the gate and the FlowRunner are lent, not handed over: the fleet works with the
    // same objects as the single flow.
    setup.tracker = tracker;
    setup.gate = gate;
    setup.digestOf = flows;
    setup.shortRunMs = currentLimits.shortRunMs;
    setup.headsetGoneGraceMs = currentLimits.headsetGoneGraceMs;
    setup.stallLimitMs = currentLimits.stallLimitMs;
    setup.progressIntervalMs = currentLimits.progressIntervalMs;
    setup.transfersAtOnce = currentLimits.transfersAtOnce;
    setup.knownAnswer = [this](const QString& serial, const QStringList& arguments) {
        return knownAnswer(serial, arguments);
    };
    auto* run = new FleetRun(setup, this);
    // Set before the run starts, because isBusy(), answerRemoval() and the queries' callbacks tell
    // from this pointer that a fleet is under way.
    fleet = run;
    retryOf.reset();
    connect(run, &FleetRun::logLine, this, &Installer::logLine);
    connect(run, &FleetRun::headsetLogLine, this, &Installer::headsetLogLine);
    connect(run, &FleetRun::busyChanged, this, &Installer::busyChanged);
    connect(run, &FleetRun::headsetWaiting, this, &Installer::headsetWaiting);
    connect(run, &FleetRun::headsetTransferStarted, this, &Installer::headsetTransferStarted);
    connect(run, &FleetRun::headsetProgress, this, &Installer::headsetProgress);
    connect(run, &FleetRun::headsetTransferFinished, this, &Installer::headsetTransferFinished);
    connect(run, &FleetRun::headsetFinished, this, &Installer::headsetFinished);
    // The flow may have changed this headset, so its answers go as soon as its own verdict is in,
    // without waiting for the rest of the fleet.
    connect(run, &FleetRun::headsetFinished, this,
            [this](PackageOperation, const QString& serial) { statusMemory->forget(serial); });
    connect(run, &FleetRun::removalQuestionSeveral, this, &Installer::removalQuestionSeveral);
    connect(run, &FleetRun::removalQuestionChanged, this, &Installer::removalQuestionChanged);
    connect(run, &FleetRun::removalWithdrawn, this, &Installer::removalWithdrawn);
    connect(run, &FleetRun::finished, this,
            [this, run](PackageOperation done, FlowOutcome outcome) {
                fleetEnded(run, done, outcome);
            });
    // The run is the connection's context, so the connection ends with it and a finished fleet is
    // not called at quit.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, run,
            [run] { run->close(false); });
    // Started after every connection is made, so signals sent during start() are heard too.
    run->start(operation, chosen, models);
    return true;
}

void Installer::fleetEnded(FleetRun* run, PackageOperation operation, FlowOutcome outcome)
{
    // Copied first, since the run is about to be deleted while the rows and the next click still
    // need the verdicts.
    verdictsOfLast = run->verdicts();
    const bool failures = std::any_of(
        verdictsOfLast.cbegin(), verdictsOfLast.cend(),
        [](const FleetVerdict& verdict) { return verdict.outcome != FlowOutcome::Done; });
    // Any verdict other than Done, such as one headset of four, makes the next click a candidate
    // for a retry. Without one, retryOf stays empty as startOn() left it.
    if (failures) {
        retryOf = operation;
    }
    if (fleet == run) {
        // Cleared before the queries and finished() below, so that they find no fleet busy and a
        // listener may start the next flow at once.
        fleet = nullptr;
    }
    // This runs inside the run's own finished signal, so deleting it directly would destroy the
    // sender while it is still emitting.
    run->deleteLater();
    // Each headset's viewer as it is now, for the rows; the status line's own after it.
    for (const FleetVerdict& verdict : qAsConst(verdictsOfLast)) {
        askViewer(verdict.serial);
    }
    viewerQuery->flowsEnded();
    askedQuery->flowsEnded();
    // The serial is empty because the verdict covers several headsets.
    emit finished(operation, QString(), outcome);
}

bool Installer::severalListed() const
{
    // The status kind counts only while the tracker is tracking; otherwise a click goes the
    // single-flow way and finds the headset itself.
    return tracker->isTracking() && tracker->status().kind == HeadsetStatus::Headsets;
}

QStringList Installer::readyHeadsets() const
{
    return readyHeadsetSerials(tracker->latestListing());
}

bool Installer::startClick(PackageOperation operation)
{
    // Checked before the choice below, so a click during a run logs neither a retry nor a missing
    // headset.
    if (closing || isBusy()) {
        return false;
    }
    if (!severalListed()) {
        return start(operation);
    }
    // The choice has to be made before startOn(), which clears the retryOf that it depends on.
    const ClickChoice choice =
        chooseClickSerials(operation, readyHeadsets(), retryOf, verdictsOfLast);
    if (choice.serials.isEmpty()) {
        emit logLine(LogLevel::Error, noReadyHeadsetsLine(operation));
        return false;
    }
    if (choice.retrying) {
        emit logLine(LogLevel::Info, retryFailedLine(choice.serials.size()));
    }
    return startOn(operation, choice.serials);
}

void Installer::answerRemoval(bool removeIt)
{
    // At most one of the two can be asking, since neither kind of run starts while the other is
    // busy.
    if (fleet) {
        fleet->answerRemoval(removeIt);
        return;
    }
    flows->answerRemoval(removeIt);
}

void Installer::close()
{
    // Set first, so that nothing that happens during the shutdown below can start a new click or
    // fleet.
    closing = true;
    if (fleet) {
        fleet->close(true);
    }
    // An install's or removal's own run is left to finish; the rest ends with the program. A run
    // whose headset is not there now would wait for it for good, and act whenever it comes back.
    const bool runLeftWaiting =
        flows->isInLongRun() && tracker->isTracking() &&
        classifyDeviceState(tracker->stateOf(flows->headset())) != DeviceState::Ready;
    // The tracker is stopped only after its last word on the headset was read above; the decision
    // depends on that state.
    tracker->stop();
    gate->stop();
    // Example: an install whose headset was unplugged is stopped here, while one whose headset is
    // still ready goes on to closeLeavingLongRun().
    if (runLeftWaiting) {
        flows->close();
        return;
    }
    flows->closeLeavingLongRun();
}

bool Installer::isBusy() const
{
    return flows->isBusy() || (fleet && fleet->isBusy());
}

QList<HeadsetView> Installer::headsets() const
{
    QList<HeadsetView> views;
    const HeadsetStatus& status = tracker->status();
    const QList<DeviceLine>& listing = tracker->latestListing();
    for (const DeviceLine& device : listing) {
        HeadsetView view;
        view.serial = device.serial;
        view.state = device.state;
        view.model = device.model;
        view.usb = device.usb;
        view.product = device.product;
        view.kind = deviceKind(device, listing.size());
        // The tracker's own model name, once known, replaces the listing's, but only for the
        // headset that the status calls ready.
        if (status.kind == HeadsetStatus::Ready && status.serial == device.serial &&
            !tracker->model().isEmpty()) {
            view.model = tracker->model();
        }
        const auto viewer = viewers.constFind(device.serial);
        // Tells a headset that has not answered yet from one whose answer is in; view.viewer means
        // something only when this is true.
        view.viewerKnown = viewer != viewers.constEnd();
        if (view.viewerKnown) {
            view.viewer = *viewer;
        }
        view.gauges = gauges.value(device.serial);
        views.append(view);
    }
    return views;
}

bool Installer::headsetsKnown() const
{
    return tracker->isTracking();
}

HeadsetStatus Installer::headsetStatus() const
{
    return tracker->status();
}

void Installer::askViewer(const QString& serial)
{
    // A serial already waiting or being asked is not queued twice.
    if (serial.isEmpty() || viewersToAsk.contains(serial)) {
        return;
    }
    viewersToAsk.append(serial);
    // A length of one means nothing else is in flight. With A, B and C added in turn, A is asked
    // at once; its answer then asks B, and B's asks C.
    if (viewersToAsk.size() == 1) {
        askedQuery->ask(serial);
    }
}

void Installer::followQuestion(const HeadsetStatus& status)
{
    if (fleet) {
        // A fleet handles its own question, so the single flow's checks below do not apply.
        fleet->followListing();
        return;
    }
    // adb not answering says nothing of the headset; the runs after the answer find it out.
    if (!flows->isAskingForRemoval() || status.kind == HeadsetStatus::AdbNotWorking) {
        return;
    }
    const QString serial = flows->headset();
    // Departure is tested first, as it ends the question however the headset was chosen. A
    // newcomer ends it only when the click named no headset: with A picked by itself, plugging in
    // B withdraws the question, but with A named it stays.
    if (classifyDeviceState(tracker->stateOf(serial)) != DeviceState::Ready) {
        flows->withdrawRemoval(removalHeadsetLeftLine(serial));
    } else if (flows->wantedHeadset().isEmpty() &&
               (status.kind != HeadsetStatus::Ready || status.serial != serial)) {
        flows->withdrawRemoval(removalHeadsetJoinedLine(serial));
    }
}

void Installer::viewerKnown(const QString& serial, const InstalledVersion& viewer)
{
    // Stored before the signals, so a listener that calls headsets() already sees this answer.
    viewers.insert(serial, viewer);
    emit viewerAnswered(serial, viewer);
    emit headsetsChanged();
}

void Installer::gaugesKnown(const QString& serial, const HeadsetGauges& read, bool spaceRead)
{
    HeadsetGauges& known = gauges[serial];
    known.battery = read.battery;
    // A battery-only reading keeps the free space read earlier: 78 % with 41 GiB followed by 77 %
    // alone leaves 77 % with 41 GiB.
    if (spaceRead) {
        known.freeBytes = read.freeBytes;
    }
    emit gaugesAnswered(serial, known);
    if (!spaceRead) {
        emit headsetsChanged(); // a full answer tells it with the viewer
    }
}

const ApkManifest& Installer::shippedPackage() const
{
    return package->manifest();
}

ReportFacts Installer::reportFacts() const
{
    ReportFacts facts;
    // A negative version means that none is known, and the field stays unset; 41 gives "version
    // 1.0.41".
    if (tracker->clientVersion() >= 0) {
        facts.adbVersion =
            QStringLiteral("Android Debug Bridge version 1.0.%1").arg(tracker->clientVersion());
    }
    facts.headsetModel = tracker->model();
    // Serial and SDK level both come from the headset of the single flow, so the two belong
    // together.
    facts.headsetSdkSerial = flows->headset();
    facts.headsetSdkLevel = flows->sdkLevelOf(flows->headset());
    facts.adbRuns = recordedAdbRuns();
    // Every serial that adb named, in the listing now or in any run since the start.
    for (const DeviceLine& device : tracker->latestListing()) {
        facts.serials.append(device.serial);
    }
    facts.serials += recordedSerials();
    // The same serial can arrive from the listing, the recorded runs and the flow; repeats are
    // kept.
    facts.serials.append(flows->headset());
    return facts;
}
