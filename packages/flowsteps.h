#pragma once

#include "adbresult.h"
#include "apkmanifest.h"
#include "flowoutcome.h"
#include "installobstacles.h"
#include "loglevel.h"
#include "packageoperation.h"

#include <QString>
#include <QStringList>
#include <QVector>

class HeldPackages;

// Which file a path names, as the system tells it: a file renamed over it, rewritten or touched
// differs.
struct FileIdentity
{
    bool known = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;

    bool operator==(const FileIdentity& other) const
    {
        return known == other.known && device == other.device && inode == other.inode &&
               size == other.size && modifiedNs == other.modifiedNs;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};
FileIdentity fileIdentity(const QString& path);

// What a flow knows as it goes: what it was asked, the delivered folder, and what the steps read.
struct FlowFacts
{
    PackageOperation operation = PackageOperation::Install;
    QString adbPath;
    QString apkPath;
    // The program could not enter its own folder: the paths would name another one's files.
    bool folderUnusable = false;
    // The headset asked for; empty: the one headset that adb lists.
    QString wanted;
    // The flow's one name of the headset, once the first listing found it ready.
    QString headset;
    // The package that the install sends, read right before the transfer, and the headset's
    // figures.
    ApkManifest shipped;
    // The file that the checks read, and how often they ran again on a changed one.
    FileIdentity checkedPackage;
    int packageRechecks = 0;
    InstallFigures figures;
    // The headset's system level was asked (figures.headsetSdk, -1 when unreadable).
    bool systemAsked = false;
    // The installed viewer's base.apk and its SHA-256, asked only when its version code is the
    // one sent; the shipped package's SHA-256 (lower-case hex), filled in by the runner.
    QString installedApkPath;
    QString installedSha256;
    QString shippedSha256;
    // The viewer's lastUpdateTime as the questions read it.
    QString installedUpdateTime;
    // What each headset is known to hold (the runner's, shared by its runs); null: nothing known.
    HeldPackages* held = nullptr;
    // That memory says the headset holds the file this program sent there, and it is the one
    // here now: no digest needs comparing.
    bool holdsSentFile = false;
    // The headset already holds this very package: nothing is sent.
    bool alreadyHeld = false;
    // The storage root for the clean-up, once it is known to be a plain folder.
    QString storageRoot;
    // Why the viewer's data stayed on the headset during this removal, if it did.
    QString dataLeft;
    // The clean-up's run went through (rm may still have refused a path).
    bool cleanupRan = false;
    // Uninstall found no viewer on the headset: done, with nothing removed.
    bool viewerAbsent = false;
    // What made the flow fail, where its outcome alone does not tell.
    FlowFailure failure = FlowFailure::None;
};

// What a step's reading decides: a line for the log (none when empty), then the next step or the
// verdict.
struct StepVerdict
{
    bool finished = false;
    FlowOutcome outcome = FlowOutcome::Done;
    LogLevel level = LogLevel::Info;
    QString line;

    // Back to the step with this reading, to take the steps from there again.
    StepVerdict (*again)(FlowFacts&, const AdbRunResult&) = nullptr;

    static StepVerdict next(const QString& line = QString()) { return {false, {}, {}, line}; }
    static StepVerdict repeatFrom(StepVerdict (*step)(FlowFacts&, const AdbRunResult&),
                                  const QString& line)
    {
        return {false, {}, LogLevel::Info, line, step};
    }
    static StepVerdict finish(FlowOutcome outcome, LogLevel level, const QString& line)
    {
        return {true, outcome, level, line};
    }
};

// One row of a flow: what to ask adb and what its answer means.
struct FlowStep
{
    enum class Kind
    {
        // Nothing asked of adb: a check of what the program has.
        Local,
        // adb's device listing, which names no headset.
        Listing,
        // A short question to the headset; the runner puts "-s SERIAL" before the arguments.
        Query,
        // The install's or removal's own run, without a time limit; "-s SERIAL" as a query's.
        LongRun,
        // The person is asked; a no ends the flow.
        Question,
        // The shipped package's SHA-256, computed off the event loop: the runner fills in
        // FlowFacts::shippedSha256 (empty when it could not) before the reading.
        ShippedDigest,
    };
    Kind kind = Kind::Local;
    // The progress row's words while it waits; null: the step's own row or none.
    QString (*waiting)() = nullptr;
    // Whether the step is taken at all; null: always.
    bool (*taken)(const FlowFacts&) = nullptr;
    // adb's arguments, naming no headset.
    QStringList (*arguments)(const FlowFacts&) = nullptr;
    // What the answer means; a long run's reading sees only a run that succeeded.
    StepVerdict (*read)(FlowFacts&, const AdbRunResult&) = nullptr;
    // For a question: whether an answer that the status line read a moment ago may stand once
    // read; null: whenever it lets the flow go on.
    bool (*knownAnswerStands)(const FlowFacts&) = nullptr;
};

QVector<FlowStep> installSteps();
QVector<FlowStep> uninstallSteps();
QVector<FlowStep> stepsOf(PackageOperation operation);

// What keeps the delivered folder from working, each as its log line: a program folder that could
// not be entered (then nothing else), a missing adb, a missing package.
QStringList deliveredFolderProblems(bool folderUnusable, const QString& adbPath,
                                    const QString& apkPath);
