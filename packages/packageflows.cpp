#include "packageflows.h"

#include "adbcommands.h"
#include "adbservertrouble.h"
#include "adbsession.h"
#include "adbtext.h"
#include "adbwords.h"
#include "devicelines.h"
#include "flowwords.h"
#include "headsetfacts.h"
#include "outsidetext.h"
#include "runwatch.h"
#include "serverprobe.h"
#include "transferprogress.h"
#include "transferstall.h"
#include "viewerpackage.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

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

QStringList deliveredFolderProblems(bool folderUnusable, const QString& adbPath,
                                    const QString& apkPath)
{
    if (folderUnusable) {
        // The paths would name another folder's files.
        return {programFolderLine()};
    }
    QStringList problems;
    if (!QFile::exists(adbPath)) {
        problems.append(cannotFindAdbLine());
    }
    if (!QFile::exists(apkPath)) {
        problems.append(cannotFindApkLine());
    }
    return problems;
}

PackageFlows::PackageFlows(AdbSession* adbSession, const Setup& flowSetup, QObject* parent)
    : QObject(parent), session(adbSession), setup(flowSetup), stallLimitMs(TransferStall::limitMs)
{
    connect(session, &AdbSession::runEnded, this, &PackageFlows::onRunEnded);
    transferSampler.setInterval(250);
    connect(&transferSampler, &QTimer::timeout, this, &PackageFlows::sampleTransfer);
}

PackageFlows::~PackageFlows() = default;

void PackageFlows::setServerGate(AdbServerGate* serverGate)
{
    gate = serverGate;
    connect(gate, &AdbServerGate::checked, this, &PackageFlows::onGateChecked);
}

void PackageFlows::wakeUp()
{
    if (busy || gating || session->isRunning() || session->isClosed() || setup.folderUnusable) {
        // A click got there first; its own discovery wakes adb.
        return;
    }
    runStep(Step::WakeUp, AdbCommand::devices());
}

bool PackageFlows::start(PackageOperation requested, const QString& headset)
{
    if (busy || closed || session->isClosed()) {
        return false;
    }
    busy = true;
    operation = requested;
    wanted = headset;
    emit busyChanged(true);
    if (step == Step::WakeUp) {
        // The wake-up run holds the session; the flow goes on when it ends.
        pending = requested;
        emit waiting(stepLookingForHeadset());
        return true;
    }
    begin();
    return true;
}

void PackageFlows::close()
{
    // After closeLeavingLongRun() the long run stays as it was left.
    const bool runLeft = closed;
    closeLeavingLongRun();
    if (!runLeft) {
        session->close();
    }
}

void PackageFlows::closeLeavingLongRun()
{
    closed = true;
    step = Step::None;
    pending.reset();
    claim.release();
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

void PackageFlows::confirmRemoval(bool removeIt)
{
    if (!isAskingForRemoval() || closed) {
        return;
    }
    askingForRemoval = false;
    if (!removeIt) {
        tell(LogLevel::Info, removalCancelledLine());
        finish(FlowOutcome::Cancelled);
        return;
    }
    runStep(Step::HeadsetForRun, AdbCommand::devices());
}

void PackageFlows::begin()
{
    pending.reset();
    serial.clear();
    checkedSerial.clear();
    dataLeft.clear();
    askingForRemoval = false;
    shipped = ApkManifest();
    figures = InstallFigures();
    const QStringList problems =
        deliveredFolderProblems(setup.folderUnusable, setup.adbPath, setup.apkPath);
    if (!problems.isEmpty()) {
        tell(LogLevel::Error, problems.first());
        // A missing package is the folder's fault, not adb's.
        finish(!setup.folderUnusable && QFile::exists(setup.adbPath) ? FlowOutcome::Failed
                                                                     : FlowOutcome::AdbUnusable);
        return;
    }
    runStep(Step::Discovery, AdbCommand::devices());
}

void PackageFlows::runStep(Step next, const QStringList& arguments)
{
    step = next;
    switch (next) {
    case Step::None:
    case Step::WakeUp:
    case Step::LongRun:
        break;
    case Step::Discovery:
    case Step::HeadsetForRun:
        emit waiting(stepLookingForHeadset());
        break;
    case Step::Cleanup:
        emit waiting(stepDeletingViewerData());
        break;
    default:
        emit waiting(stepAskingHeadset());
        break;
    }
    gatedArguments = arguments;
    if (gate) {
        // The client runs once the gate has said that it harms no other program's server.
        gating = true;
        gate->check();
        return;
    }
    launch();
}

void PackageFlows::launch()
{
    const Step starting = step;
    // A start that fails at once has told its end before start() returns; onRunEnded takes it.
    session->start(setup.adbPath, gatedArguments,
                   starting == Step::LongRun ? AdbSession::noTimeLimit : session->timeLimit());
    if (starting != Step::LongRun) {
        return;
    }
    if (runWatch) {
        runWatch->watch(serial);
    }
    if (session->isRunning()) {
        // The package's size as adb begins: a file cut short later is what the stall tells.
        watchTransfer();
        emit runStarted(operation, serial);
        // The first sample after the start is told, so that the row has it at once.
        if (readMeter) {
            sampleTransfer();
        }
    }
}

void PackageFlows::onGateChecked(const AdbServerCheck& check)
{
    if (!gating) {
        return; // closed meanwhile
    }
    gating = false;
    const Step asked = step;
    if (asked == Step::CauseCheck) {
        step = Step::None;
        tellLongRun(serverAtLaunch && check.kind == AdbServerCheck::NoServer);
        return;
    }
    // A client that cannot even start harms nothing: its run tells why it failed.
    if (check.clientMayRun() || check.clientFailedToStart) {
        if (asked == Step::LongRun) {
            serverAtLaunch = check.kind == AdbServerCheck::OurVersion;
        }
        launch();
        return;
    }
    step = Step::None;
    if (asked == Step::WakeUp) {
        // Nothing to tell: the status line says why; a click asked for meanwhile tells it.
        if (pending) {
            begin();
        }
        return;
    }
    tell(LogLevel::Error, serverCheckClickLine(check));
    finish(FlowOutcome::AdbUnusable);
}

void PackageFlows::onRunEnded()
{
    const Step ended = step;
    if (ended == Step::None || gating) {
        return;
    }
    step = Step::None;
    // The next run starts from the event loop, not from inside the process object's signal.
    QTimer::singleShot(0, this, [this, ended] {
        if (!closed) {
            advance(ended);
        }
    });
}

void PackageFlows::advance(Step ended)
{
    switch (ended) {
    case Step::None:
        return;
    case Step::WakeUp:
        if (pending) {
            begin();
        }
        return;
    case Step::Discovery:
        afterDiscovery();
        return;
    case Step::HeadsetForRun:
        afterHeadsetForRun();
        return;
    case Step::VersionQuery:
    case Step::SdkQuery:
    case Step::SpaceQuery:
        afterInstallQuery(ended);
        return;
    case Step::CheckQuery:
        afterCheckQuery();
        return;
    case Step::InstalledQuery:
        afterInstalledQuery();
        return;
    case Step::StorageQuery:
        afterStorageQuery();
        return;
    case Step::Cleanup:
        dataLeft = cleanupProblem(session->lastResult());
        startLongRun(uninstallArguments(serial));
        return;
    case Step::LongRun:
        reportLongRun();
        return;
    case Step::CauseCheck:
        return;
    }
}

void PackageFlows::afterDiscovery()
{
    const AdbRunResult& run = session->lastResult();
    // The server could not start: its whole start-up log would bury the one line that matters.
    const AdbFolderTrouble folderTrouble = adbFolderTrouble(adbBytesToText(run.standardError));
    if (folderTrouble.isFound()) {
        tell(LogLevel::Error, adbFolderClickLine(folderTrouble));
        finish(FlowOutcome::AdbUnusable);
        return;
    }
    const DeviceListing listing = parseDeviceListing(adbBytesToText(run.standardOutput), wanted);
    const QString problem = deviceProblemLine(run, listing);
    if (!problem.isEmpty()) {
        tell(LogLevel::Error, problem);
        finish(adbRunProblem(run).isEmpty() ? FlowOutcome::NoReadyHeadset
                                            : FlowOutcome::AdbUnusable);
        return;
    }
    checkedSerial = readyHeadsetSerial(listing);
    // One flow per headset across every copy of the program, the window's and the command line's.
    if (!claim.take(checkedSerial)) {
        tell(LogLevel::Error, headsetBusyLine(checkedSerial, claim.holderProcessId()));
        finish(FlowOutcome::HeadsetBusy);
        return;
    }
    tell(LogLevel::Info, workingLine(operation));
    if (operation == PackageOperation::Install) {
        // The headset is looked up again: it may have changed since the checks.
        runStep(Step::HeadsetForRun, AdbCommand::devices());
    } else {
        runStep(Step::InstalledQuery, AdbCommand::onHeadset(checkedSerial, packageListArguments()));
    }
}

void PackageFlows::afterInstalledQuery()
{
    const AdbRunResult& run = session->lastResult();
    const QString problem = adbRunProblem(run);
    if (!problem.isEmpty()) {
        tell(LogLevel::Error, adbNotWorkingLine(problem));
        finish(FlowOutcome::AdbUnusable);
        return;
    }
    if (!listsViewerPackage(adbBytesToText(run.standardOutput))) {
        tell(LogLevel::Info, alreadyUninstalledLine());
        finish(FlowOutcome::Done);
        return;
    }
    askingForRemoval = true;
    emit removalConfirmationNeeded(checkedSerial);
}

void PackageFlows::afterHeadsetForRun()
{
    const AdbRunResult& run = session->lastResult();
    const QString problem = adbRunProblem(run);
    if (!problem.isEmpty()) {
        tell(LogLevel::Error, adbNotWorkingLine(problem));
        finish(FlowOutcome::AdbUnusable);
        return;
    }
    serial = readyHeadsetSerial(parseDeviceListing(adbBytesToText(run.standardOutput), wanted));
    // Another headset, or none: "-s" with it would reach a device that no check has seen, and an
    // empty serial means any device to adb.
    if (serial.isEmpty() || serial != checkedSerial) {
        tell(LogLevel::Error, headsetChangedLine(operation));
        finish(FlowOutcome::NoReadyHeadset);
        return;
    }
    if (operation == PackageOperation::Install) {
        const QFileInfo package(setup.apkPath);
        // The file that is about to be sent, read now: it may have been replaced since the start.
        shipped = readApkManifest(package.absoluteFilePath());
        if (shipped.read == ApkManifest::Read::Ok) {
            figures.shippedVersionCode = shipped.versionCode.value_or(-1);
            figures.shippedMinSdk = shipped.minSdk.value_or(-1);
        }
        figures.packageBytes = package.size();
        runStep(Step::VersionQuery,
                packageDumpArguments(serial, QString::fromLatin1(viewerPackageName)));
        return;
    }
    runStep(Step::StorageQuery, AdbCommand::onHeadset(serial, AdbCommand::storageRoot()));
}

void PackageFlows::afterStorageQuery()
{
    const AdbRunResult& run = session->lastResult();
    const QString answer = AdbCommand::storageRootAnswer(run.standardOutput);
    const QString problem = adbRunProblem(run);
    const QString root = normalizedStorageRoot(answer);
    if (!problem.isEmpty()) {
        dataLeft = storageNotAskedReason(problem);
    } else if (answer.isEmpty()) {
        dataLeft = storageNotNamedReason();
    } else if (!isAcceptedStorageRoot(root)) {
        dataLeft = storageNotPlainReason(isolated(cutForLog(answer)));
    } else {
        // Paths that do not exist only make rm complain; the removal goes on regardless.
        runStep(Step::Cleanup, cleanupArguments(serial, root));
        return;
    }
    startLongRun(uninstallArguments(serial));
}

void PackageFlows::afterInstallQuery(Step ended)
{
    // An answer that cannot be read leaves its figure at -1, which stops nothing.
    const AdbRunResult& run = session->lastResult();
    const QString answer =
        adbRunProblem(run).isEmpty() ? adbBytesToText(run.standardOutput) : QString();
    switch (ended) {
    case Step::VersionQuery: {
        const InstalledVersion installed =
            readInstalledVersion(answer, QString::fromLatin1(viewerPackageName));
        figures.installedVersionCode = installed.versionCode.value_or(-1);
        if (firstInstallObstacle(figures) == InstallObstacle::NewerInstalled) {
            tell(LogLevel::Error,
                 newerInstalledLine(versionText(installed.versionName, installed.versionCode),
                                    versionText(shipped.versionName, shipped.versionCode)));
            finish(FlowOutcome::Failed);
            return;
        }
        runStep(Step::SdkQuery, sdkLevelArguments(serial));
        return;
    }
    case Step::SdkQuery:
        figures.headsetSdk = readSdkLevel(answer).value_or(-1);
        sdkSerial = serial;
        sdkLevel = figures.headsetSdk;
        if (firstInstallObstacle(figures) == InstallObstacle::SystemTooOld) {
            tell(LogLevel::Error, systemTooOldLine(figures.headsetSdk, figures.shippedMinSdk));
            finish(FlowOutcome::Failed);
            return;
        }
        runStep(Step::SpaceQuery, dataFreeSpaceArguments(serial));
        return;
    default:
        figures.headsetFreeBytes = readAvailableBytes(answer).value_or(-1);
        if (firstInstallObstacle(figures) == InstallObstacle::TooLittleSpace) {
            tell(LogLevel::Error, tooLittleSpaceLine(figures.headsetFreeBytes,
                                                     spaceNeededFor(figures.packageBytes)));
            finish(FlowOutcome::Failed);
            return;
        }
        startInstallRun();
        return;
    }
}

void PackageFlows::startInstallRun()
{
    startLongRun(installArguments(serial, QFileInfo(setup.apkPath).absoluteFilePath()));
}

void PackageFlows::afterCheckQuery()
{
    const AdbRunResult& run = session->lastResult();
    const InstalledVersion listed =
        adbRunProblem(run).isEmpty() ? readInstalledVersion(adbBytesToText(run.standardOutput),
                                                            QString::fromLatin1(viewerPackageName))
                                     : InstalledVersion();
    const std::optional<qint64> sent =
        shipped.read == ApkManifest::Read::Ok ? shipped.versionCode : std::nullopt;
    if (listed.state == InstalledVersion::State::NotInstalled) {
        tell(LogLevel::Error, installNotListedLine());
        finish(FlowOutcome::Failed);
        return;
    }
    if (listed.state == InstalledVersion::State::Unknown) {
        tell(LogLevel::Info, installNotCheckedLine());
        finish(FlowOutcome::Done);
        return;
    }
    const QString listedText = versionText(listed.versionName, listed.versionCode);
    if (compareVersionCodes(listed.versionCode, sent) != VersionOrder::Same && listed.versionCode &&
        sent) {
        tell(LogLevel::Error,
             installOtherVersionLine(listedText, versionText(shipped.versionName, sent)));
        finish(FlowOutcome::Failed);
        return;
    }
    tell(LogLevel::Info, installCheckedLine(listedText));
    finish(FlowOutcome::Done);
}

void PackageFlows::startLongRun(const QStringList& arguments)
{
    // No time limit: a large package over a slow cable takes as long as it takes.
    serverAtLaunch = false;
    runStep(Step::LongRun, arguments);
}

void PackageFlows::watchTransfer()
{
    stalled = false;
    readMeter.reset();
    stall.reset();
    if (operation != PackageOperation::Install) {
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

void PackageFlows::sampleTransfer()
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

void PackageFlows::reportLongRun()
{
    transferSampler.stop();
    if (runWatch) {
        runWatch->stop();
    }
    emit runFinished();

    const QString failure = runFailureText(session->lastResult());
    const QString note = dataLeft.isEmpty() ? QString() : dataLeftNote(dataLeft);
    if (failure.isEmpty() && operation == PackageOperation::Install && !serial.isEmpty()) {
        // adb's Success is the package manager's word; the headset is asked what it now lists.
        runStep(Step::CheckQuery,
                packageDumpArguments(serial, QString::fromLatin1(viewerPackageName)));
        return;
    }
    if (failure.isEmpty()) {
        tell(note.isEmpty() ? LogLevel::Info : LogLevel::Error, successLine(operation) + note);
        finish(note.isEmpty() ? FlowOutcome::Done : FlowOutcome::Failed);
        return;
    }
    const bool gone = runWatch && runWatch->headsetGone();
    const bool serverStopped = runWatch && runWatch->serverStopped();
    if (gate && serverAtLaunch && !gone && !stalled && !serverStopped) {
        // A failed run against a server that was there: whether it still is tells the cause.
        step = Step::CauseCheck;
        gating = true;
        gate->check();
        return;
    }
    tellLongRun(serverStopped);
}

void PackageFlows::tellLongRun(bool serverStopped)
{
    const QString failure = runFailureText(session->lastResult());
    const QString note = dataLeft.isEmpty() ? QString() : dataLeftNote(dataLeft);
    const bool left = runWatch && runWatch->headsetLeft();
    const bool gone = runWatch && runWatch->headsetGone();
    const bool cleanupRan = operation == PackageOperation::Uninstall && dataLeft.isEmpty();
    if (stalled) {
        tell(LogLevel::Error, failurePrefix(operation) +
                                  transferStalledText(static_cast<int>(stallLimitMs / 1000)) +
                                  note);
        finish(FlowOutcome::Failed);
        return;
    }
    if (serverStopped) {
        tell(LogLevel::Error,
             failurePrefix(operation) + serverStoppedText(operation, cleanupRan) + note);
        finish(FlowOutcome::Failed);
        return;
    }
    if (gone) {
        tell(LogLevel::Error,
             failurePrefix(operation) +
                 headsetGoneText(operation, RunWatch::headsetGoneGraceMs / 1000, cleanupRan) +
                 note);
        finish(FlowOutcome::Failed);
        return;
    }
    QString advice = failureAdvice(failure, operation, cleanupRan);
    if (advice.isEmpty() && left) {
        advice = lostConnectionAdvice(operation, cleanupRan);
    }
    tell(LogLevel::Error, failurePrefix(operation) + isolatedWords(cutForLog(failure)) +
                              (advice.isEmpty() ? QString() : QStringLiteral(" -> ") + advice) +
                              note);
    finish(FlowOutcome::Failed);
}

void PackageFlows::tell(LogLevel level, const QString& text)
{
    emit logLine(level, text);
}

void PackageFlows::finish(FlowOutcome outcome)
{
    claim.release();
    busy = false;
    emit busyChanged(false);
    emit finished(operation, serial.isEmpty() ? checkedSerial : serial, outcome);
}
