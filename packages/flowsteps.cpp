#include "flowsteps.h"

#include "adbcommands.h"
#include "adbservertrouble.h"
#include "adbtext.h"
#include "adbwords.h"
#include "devicelines.h"
#include "flowwords.h"
#include "headsetfacts.h"
#include "heldpackages.h"
#include "outsidetext.h"
#include "viewerpackage.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <utility>

namespace {

using Kind = FlowStep::Kind;

// A package that changes at every look is not waited for.
constexpr int packageRecheckLimit = 3;

QString viewer()
{
    return QString::fromLatin1(viewerPackageName);
}

QString absoluteApk(const FlowFacts& facts)
{
    return QFileInfo(facts.apkPath).absoluteFilePath();
}

// The answer's text, or an empty one when the run failed: an answer that cannot be read leaves
// its figure at -1, which stops nothing.
QString answerOf(const AdbRunResult& run)
{
    return adbRunProblem(run).isEmpty() ? adbBytesToText(run.standardOutput) : QString();
}

StepVerdict checkDeliveredFolder(FlowFacts& facts, const AdbRunResult&)
{
    const QStringList problems =
        deliveredFolderProblems(facts.folderUnusable, facts.adbPath, facts.apkPath);
    if (problems.isEmpty()) {
        return StepVerdict::next();
    }
    // A missing package is the folder's fault, not adb's.
    const bool adbThere = !facts.folderUnusable && QFile::exists(facts.adbPath);
    if (adbThere) {
        facts.failure = FlowFailure::NoPackage;
    }
    return StepVerdict::finish(adbThere ? FlowOutcome::Failed : FlowOutcome::AdbUnusable,
                               LogLevel::Error, problems.first());
}

QStringList listing(const FlowFacts&)
{
    return AdbCommand::devices();
}

// The one ready headset (the one asked for, if any) becomes the flow's headset.
StepVerdict getDeviceID(FlowFacts& facts, const AdbRunResult& run)
{
    // The server could not start: its whole start-up log would bury the one line that matters.
    const AdbFolderTrouble folderTrouble = adbFolderTrouble(adbBytesToText(run.standardError));
    if (folderTrouble.isFound()) {
        return StepVerdict::finish(FlowOutcome::AdbUnusable, LogLevel::Error,
                                   adbFolderClickLine(folderTrouble));
    }
    const DeviceListing devices =
        parseDeviceListing(adbBytesToText(run.standardOutput), facts.wanted);
    const QString problem = deviceProblemLine(run, devices);
    if (!problem.isEmpty()) {
        // A headset asked for that is listed, but not ready.
        if (!facts.wanted.isEmpty() && devices.deviceCount > 0) {
            facts.failure = FlowFailure::NotReady;
        }
        return StepVerdict::finish(adbRunProblem(run).isEmpty() ? FlowOutcome::NoReadyHeadset
                                                                : FlowOutcome::AdbUnusable,
                                   LogLevel::Error, problem);
    }
    facts.headset = readyHeadsetSerial(devices);
    // A removal works only once the question is answered.
    return StepVerdict::next(
        facts.operation == PackageOperation::Install ? workingLine(facts.operation) : QString());
}

// Looked up again right before the changes: another headset, or none, would get "-s" with a
// serial that no check has seen.
StepVerdict confirmHeadset(FlowFacts& facts, const AdbRunResult& run)
{
    const QString problem = adbRunProblem(run);
    if (!problem.isEmpty()) {
        return StepVerdict::finish(FlowOutcome::AdbUnusable, LogLevel::Error,
                                   adbNotWorkingLine(problem));
    }
    const QString ready =
        readyHeadsetSerial(parseDeviceListing(adbBytesToText(run.standardOutput), facts.wanted));
    if (ready.isEmpty() || ready != facts.headset) {
        return StepVerdict::finish(FlowOutcome::NoReadyHeadset, LogLevel::Error,
                                   headsetChangedLine(facts.operation));
    }
    return StepVerdict::next();
}

// The file that is about to be sent, read now: it may have been replaced since the start.
StepVerdict readPackageToSend(FlowFacts& facts, const AdbRunResult&)
{
    // Taken before the read, so that a change during it shows at the comparison.
    facts.checkedPackage = fileIdentity(absoluteApk(facts));
    facts.shipped = readApkManifest(absoluteApk(facts));
    if (facts.shipped.read == ApkManifest::Read::Ok) {
        facts.figures.shippedVersionCode = facts.shipped.versionCode.value_or(-1);
        facts.figures.shippedMinSdk = facts.shipped.minSdk.value_or(-1);
    }
    facts.figures.packageBytes = QFileInfo(facts.apkPath).size();
    return StepVerdict::next();
}

QStringList viewerDump(const FlowFacts&)
{
    return AdbCommand::packageDump(viewer());
}

StepVerdict readInstalledViewer(FlowFacts& facts, const AdbRunResult& run)
{
    const InstalledVersion installed = readInstalledVersion(answerOf(run), viewer());
    facts.figures.installedVersionCode = installed.versionCode.value_or(-1);
    facts.installedUpdateTime = installed.lastUpdateTime;
    if (firstInstallObstacle(facts.figures) != InstallObstacle::NewerInstalled) {
        return StepVerdict::next();
    }
    facts.failure = FlowFailure::NewerViewer;
    return StepVerdict::finish(
        FlowOutcome::Failed, LogLevel::Error,
        newerInstalledLine(versionText(installed.versionName, installed.versionCode),
                           versionText(facts.shipped.versionName, facts.shipped.versionCode)));
}

StepVerdict readSystemLevel(FlowFacts& facts, const AdbRunResult& run)
{
    facts.figures.headsetSdk = readSdkLevel(answerOf(run)).value_or(-1);
    facts.systemAsked = true;
    if (firstInstallObstacle(facts.figures) != InstallObstacle::SystemTooOld) {
        return StepVerdict::next();
    }
    facts.failure = FlowFailure::SystemTooOld;
    return StepVerdict::finish(
        FlowOutcome::Failed, LogLevel::Error,
        systemTooOldLine(facts.figures.headsetSdk, facts.figures.shippedMinSdk));
}

StepVerdict readFreeSpace(FlowFacts& facts, const AdbRunResult& run)
{
    facts.figures.headsetFreeBytes = readAvailableBytes(answerOf(run)).value_or(-1);
    if (firstInstallObstacle(facts.figures) != InstallObstacle::TooLittleSpace) {
        return StepVerdict::next();
    }
    facts.failure = FlowFailure::NoSpace;
    return StepVerdict::finish(FlowOutcome::Failed, LogLevel::Error,
                               tooLittleSpaceLine(facts.figures.headsetFreeBytes,
                                                  spaceNeededFor(facts.figures.packageBytes)));
}

// A package replaced during the questions is not the one they were about.
StepVerdict confirmPackage(FlowFacts& facts, const AdbRunResult&)
{
    if (fileIdentity(absoluteApk(facts)) == facts.checkedPackage) {
        return StepVerdict::next();
    }
    if (++facts.packageRechecks > packageRecheckLimit) {
        facts.failure = FlowFailure::PackageChanging;
        return StepVerdict::finish(FlowOutcome::Failed, LogLevel::Error,
                                   packageKeepsChangingLine());
    }
    return StepVerdict::repeatFrom(readPackageToSend, packageChangedLine());
}

// The viewer's version, the system level and the free space in one shell run, each read as
// before and in that order; the installed base.apk's path goes with them for the digest.
QStringList installQuestions(const FlowFacts&)
{
    return AdbCommand::installQuestions(viewer());
}

void recallHeldPackage(FlowFacts& facts);

StepVerdict readInstallQuestions(FlowFacts& facts, const AdbRunResult& run)
{
    const QVector<AdbRunResult> answers =
        AdbCommand::jointAnswers(run, AdbCommand::InstallQuestionCount);
    const std::pair<StepVerdict (*)(FlowFacts&, const AdbRunResult&), int> readers[] = {
        {readInstalledViewer, AdbCommand::ViewerDump},
        {readSystemLevel, AdbCommand::SystemLevel},
        {readFreeSpace, AdbCommand::FreeSpace}};
    for (const auto& [read, part] : readers) {
        const StepVerdict verdict = read(facts, answers[part]);
        if (verdict.finished) {
            return verdict;
        }
    }
    const QString path = readBaseApkPath(answerOf(answers[AdbCommand::ViewerPath]));
    facts.installedApkPath = AdbCommand::isPlainHeadsetPath(path) ? path : QString();
    recallHeldPackage(facts);
    return StepVerdict::next();
}

// Only a viewer of the very version code that is sent may be this very package.
bool sameVersionCodeInstalled(const FlowFacts& facts)
{
    return facts.figures.installedVersionCode >= 0 &&
           facts.figures.installedVersionCode == facts.figures.shippedVersionCode;
}

// Then nothing may be sent: that rests on the headset's answer of the moment, not on one read
// before another program may have installed something there.
bool sendsWhateverIsInstalled(const FlowFacts& facts)
{
    return !sameVersionCodeInstalled(facts);
}

bool sameVersionInstalled(const FlowFacts& facts)
{
    return !facts.installedApkPath.isEmpty() && sameVersionCodeInstalled(facts);
}

// What this run of the program already knows of the headset's file, when nothing was installed
// there since.
void recallHeldPackage(FlowFacts& facts)
{
    // Taken again after a package replaced during the questions: what the first time found
    // stands only if the memory still says so.
    facts.installedSha256.clear();
    facts.holdsSentFile = false;
    facts.alreadyHeld = false;
    if (!facts.held || !sameVersionInstalled(facts)) {
        return;
    }
    const std::optional<HeldPackage> known = facts.held->matching(
        facts.headset, facts.figures.installedVersionCode, facts.installedUpdateTime);
    if (!known) {
        return;
    }
    if (!known->sha256.isEmpty()) {
        facts.installedSha256 = known->sha256;
    } else {
        facts.holdsSentFile = known->sentFile.known && known->sentFile == facts.checkedPackage;
    }
}

bool installedDigestUnknown(const FlowFacts& facts)
{
    return sameVersionInstalled(facts) && facts.installedSha256.isEmpty() && !facts.holdsSentFile;
}

QStringList installedDigest(const FlowFacts& facts)
{
    return AdbCommand::fileDigest(facts.installedApkPath);
}

StepVerdict readInstalledDigest(FlowFacts& facts, const AdbRunResult& run)
{
    facts.installedSha256 = readSha256(answerOf(run));
    if (facts.held && !facts.installedSha256.isEmpty()) {
        facts.held->remember(facts.headset,
                             {facts.figures.installedVersionCode, facts.installedUpdateTime,
                              facts.installedSha256, FileIdentity()});
    }
    return StepVerdict::next();
}

bool holdsSentFile(const FlowFacts& facts)
{
    return facts.holdsSentFile;
}

StepVerdict alreadyHeldVerdict(const FlowFacts& facts)
{
    return StepVerdict::next(
        alreadyHeldLine(versionText(facts.shipped.versionName, facts.shipped.versionCode)));
}

// The headset holds the very file that was sent there, and it is still the one here (not
// replaced during the questions): no digest needs comparing.
StepVerdict checkSentFile(FlowFacts& facts, const AdbRunResult&)
{
    facts.alreadyHeld = fileIdentity(absoluteApk(facts)) == facts.checkedPackage;
    return facts.alreadyHeld ? alreadyHeldVerdict(facts) : StepVerdict::next();
}

bool installedDigestKnown(const FlowFacts& facts)
{
    return !facts.installedSha256.isEmpty();
}

StepVerdict compareDigests(FlowFacts& facts, const AdbRunResult&)
{
    facts.alreadyHeld =
        !facts.shippedSha256.isEmpty() && facts.shippedSha256 == facts.installedSha256;
    return facts.alreadyHeld ? alreadyHeldVerdict(facts) : StepVerdict::next();
}

bool packageToSend(const FlowFacts& facts)
{
    return !facts.alreadyHeld;
}

QStringList install(const FlowFacts& facts)
{
    return AdbCommand::install(absoluteApk(facts));
}

// adb's Success is the package manager's word; the headset is asked next what it now lists.
StepVerdict readInstallRun(FlowFacts&, const AdbRunResult&)
{
    return StepVerdict::next();
}

// After a transfer, the headset's base.apk is the file just sent; with nothing sent, what was
// known stays true only while no install came in between.
void rememberCheckedPackage(FlowFacts& facts, const InstalledVersion& listed,
                            std::optional<qint64> sent)
{
    if (!facts.held || !listed.versionCode || !sent || *listed.versionCode != *sent) {
        return;
    }
    if (!facts.alreadyHeld) {
        facts.held->remember(facts.headset, {*listed.versionCode, listed.lastUpdateTime,
                                             facts.shippedSha256, facts.checkedPackage});
    } else if (listed.lastUpdateTime == facts.installedUpdateTime) {
        facts.held->remember(facts.headset,
                             {*listed.versionCode, listed.lastUpdateTime, facts.installedSha256,
                              facts.holdsSentFile ? facts.checkedPackage : FileIdentity()});
    }
}

StepVerdict readCheckAfter(FlowFacts& facts, const AdbRunResult& run)
{
    const InstalledVersion listed = adbRunProblem(run).isEmpty()
                                        ? readInstalledVersion(answerOf(run), viewer())
                                        : InstalledVersion();
    const std::optional<qint64> sent =
        facts.shipped.read == ApkManifest::Read::Ok ? facts.shipped.versionCode : std::nullopt;
    // Only a check that lists the very version sent tells what the headset now holds.
    if (facts.held) {
        facts.held->forget(facts.headset);
    }
    if (listed.state == InstalledVersion::State::NotInstalled) {
        facts.failure = FlowFailure::NotListed;
        return StepVerdict::finish(FlowOutcome::Failed, LogLevel::Error, installNotListedLine());
    }
    if (listed.state == InstalledVersion::State::Unknown) {
        return StepVerdict::finish(FlowOutcome::Done, LogLevel::Success, installNotCheckedLine());
    }
    const QString listedText = versionText(listed.versionName, listed.versionCode);
    if (compareVersionCodes(listed.versionCode, sent) != VersionOrder::Same && listed.versionCode &&
        sent) {
        facts.failure = FlowFailure::OtherVersion;
        return StepVerdict::finish(
            FlowOutcome::Failed, LogLevel::Error,
            installOtherVersionLine(listedText, versionText(facts.shipped.versionName, sent)));
    }
    rememberCheckedPackage(facts, listed, sent);
    return StepVerdict::finish(FlowOutcome::Done, LogLevel::Success,
                               installCheckedLine(listedText));
}

StepVerdict getExternalStorage(FlowFacts& facts, const AdbRunResult& run);

// Whether the viewer is there and the storage root, in one shell run.
QStringList removalQuestions(const FlowFacts&)
{
    return AdbCommand::removalQuestions(viewer());
}

StepVerdict getInstalledPackageID(FlowFacts& facts, const AdbRunResult& joint)
{
    const QVector<AdbRunResult> answers =
        AdbCommand::jointAnswers(joint, AdbCommand::RemovalQuestionCount);
    getExternalStorage(facts, answers[AdbCommand::StorageRoot]);
    const AdbRunResult& run = answers[AdbCommand::ViewerListed];
    const QString problem = adbRunProblem(run);
    if (!problem.isEmpty()) {
        return StepVerdict::finish(FlowOutcome::AdbUnusable, LogLevel::Error,
                                   adbNotWorkingLine(problem));
    }
    if (!listsViewerPackage(adbBytesToText(run.standardOutput))) {
        facts.viewerAbsent = true;
        return StepVerdict::finish(FlowOutcome::Done, LogLevel::Success, alreadyUninstalledLine());
    }
    return StepVerdict::next();
}

// A root that is not a plain folder leaves the data where it is; the removal goes on regardless.
StepVerdict getExternalStorage(FlowFacts& facts, const AdbRunResult& run)
{
    const QString answer = AdbCommand::storageRootAnswer(run.standardOutput);
    const QString problem = adbRunProblem(run);
    const QString root = normalizedStorageRoot(answer);
    if (!problem.isEmpty()) {
        facts.dataLeft = storageNotAskedReason(problem);
    } else if (answer.isEmpty()) {
        facts.dataLeft = storageNotNamedReason();
    } else if (!isAcceptedStorageRoot(root)) {
        facts.dataLeft = storageNotPlainReason(isolated(cutForLog(answer)));
    } else {
        facts.storageRoot = root;
    }
    return StepVerdict::next();
}

bool storageKnown(const FlowFacts& facts)
{
    return !facts.storageRoot.isEmpty();
}

// Paths that do not exist only make rm complain.
QStringList cleanup(const FlowFacts& facts)
{
    return AdbCommand::removePaths(cleanupPaths(facts.storageRoot));
}

// A clean-up that failed as a run may have met a headset on its way out: nothing more is removed.
StepVerdict readCleanup(FlowFacts& facts, const AdbRunResult& run)
{
    facts.dataLeft = cleanupProblem(run);
    if (cleanupRunFailed(run)) {
        facts.failure = FlowFailure::CleanupFailed;
        const QString problem = adbRunProblem(run);
        return StepVerdict::finish(FlowOutcome::Failed, LogLevel::Error,
                                   cleanupFailedLine(problem.isEmpty() ? facts.dataLeft : problem));
    }
    facts.cleanupRan = true;
    return StepVerdict::next();
}

QStringList uninstall(const FlowFacts&)
{
    return AdbCommand::uninstall(viewer());
}

// The removal itself worked; data left behind still makes the verdict an error.
StepVerdict readRemovalRun(FlowFacts& facts, const AdbRunResult&)
{
    const QString line = facts.dataLeft.isEmpty()
                             ? uninstalledWithDataLine()
                             : successLine(facts.operation) + dataLeftNote(facts.dataLeft);
    if (!facts.dataLeft.isEmpty()) {
        facts.failure = FlowFailure::DataLeft;
    }
    return facts.dataLeft.isEmpty()
               ? StepVerdict::finish(FlowOutcome::Done, LogLevel::Success, line)
               : StepVerdict::finish(FlowOutcome::Failed, LogLevel::Error, line);
}

} // namespace

FileIdentity fileIdentity(const QString& path)
{
    struct stat info = {};
    FileIdentity identity;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return identity;
    }
    identity.known = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return identity;
}

QVector<FlowStep> installSteps()
{
    return {
        {Kind::Local, nullptr, nullptr, nullptr, checkDeliveredFolder},
        {Kind::Listing, stepLookingForHeadset, nullptr, listing, getDeviceID},
        {Kind::Listing, stepLookingForHeadset, nullptr, listing, confirmHeadset},
        {Kind::Local, nullptr, nullptr, nullptr, readPackageToSend},
        {Kind::Query, stepAskingHeadset, nullptr, installQuestions, readInstallQuestions,
         sendsWhateverIsInstalled},
        {Kind::Query, stepAskingHeadset, installedDigestUnknown, installedDigest,
         readInstalledDigest},
        {Kind::Local, nullptr, holdsSentFile, nullptr, checkSentFile},
        {Kind::ShippedDigest, nullptr, installedDigestKnown, nullptr, compareDigests},
        {Kind::Local, nullptr, nullptr, nullptr, confirmPackage},
        {Kind::LongRun, nullptr, packageToSend, install, readInstallRun},
        {Kind::Query, stepAskingHeadset, nullptr, viewerDump, readCheckAfter},
    };
}

QVector<FlowStep> uninstallSteps()
{
    return {
        {Kind::Local, nullptr, nullptr, nullptr, checkDeliveredFolder},
        {Kind::Listing, stepLookingForHeadset, nullptr, listing, getDeviceID},
        {Kind::Query, stepAskingHeadset, nullptr, removalQuestions, getInstalledPackageID},
        {Kind::Question, nullptr, nullptr, nullptr, nullptr},
        {Kind::Listing, stepLookingForHeadset, nullptr, listing, confirmHeadset},
        {Kind::Query, stepDeletingViewerData, storageKnown, cleanup, readCleanup},
        {Kind::LongRun, nullptr, nullptr, uninstall, readRemovalRun},
    };
}

QVector<FlowStep> stepsOf(PackageOperation operation)
{
    return operation == PackageOperation::Install ? installSteps() : uninstallSteps();
}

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
