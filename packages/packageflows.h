#pragma once

#include "apkmanifest.h"
#include "flowoutcome.h"
#include "headsetclaim.h"
#include "installobstacles.h"
#include "loglevel.h"
#include "packageoperation.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

class AdbServerGate;
class AdbSession;
class FileReadMeter;
class RunWatch;
class TransferStall;
struct AdbServerCheck;

// What keeps the delivered folder from working, each as its log line: a program folder that could
// not be entered (then nothing else), a missing adb, a missing package.
QStringList deliveredFolderProblems(bool folderUnusable, const QString& adbPath,
                                    const QString& apkPath);

// Install and Uninstall: the checks of the delivered folder and the headset, the queries, and the
// long adb run, each step started when the session tells that the one before has ended. One flow
// at a time, on the one session; what happens is told through the signals.
class PackageFlows : public QObject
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

    PackageFlows(AdbSession* session, const Setup& setup, QObject* parent = nullptr);
    ~PackageFlows() override;

    // When set, a long run whose headset goes away for good is stopped, and the verdict says so.
    void setRunWatch(RunWatch* watch) { runWatch = watch; }
    // When set, every adb client run waits for the gate's word on the server at the client's
    // address: against another program's server (which the client would kill) none runs.
    void setServerGate(AdbServerGate* gate);
    // How long adb may read nothing of the package short of its end before the install is
    // stopped; tests shorten it.
    void setStallLimit(qint64 ms) { stallLimitMs = ms; }
    // How often the transfer's progress is read.
    void setProgressInterval(int ms) { transferSampler.setInterval(ms); }
    void setFolderUnusable(bool unusable) { setup.folderUnusable = unusable; }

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
    // Uninstall's answer to removalConfirmationNeeded: nothing is deleted before it, and
    // nothing at all when it is no.
    void confirmRemoval(bool removeIt);

    bool isAskingForRemoval() const { return busy && askingForRemoval; }

    bool isBusy() const { return busy; }
    // The headset the flow works on, as its last discovery found it ready.
    QString headset() const { return serial; }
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
    // The viewer is on the headset and Uninstall would delete it and its data: confirmRemoval
    // carries the answer. The flow stays busy meanwhile.
    void removalConfirmationNeeded(const QString& headset);

private:
    enum class Step
    {
        None,
        WakeUp,
        Discovery,
        HeadsetForRun,
        // The install's questions to the headset before the transfer, and its check after.
        VersionQuery,
        SdkQuery,
        SpaceQuery,
        CheckQuery,
        InstalledQuery,
        StorageQuery,
        Cleanup,
        LongRun,
        // Not an adb run: the gate asked after a failed long run whether the server is still there.
        CauseCheck,
    };

    void begin();
    void runStep(Step next, const QStringList& arguments);
    void launch();
    void onGateChecked(const AdbServerCheck& check);
    void onRunEnded();
    void advance(Step ended);
    void afterDiscovery();
    void afterHeadsetForRun();
    void afterInstalledQuery();
    void afterStorageQuery();
    void afterInstallQuery(Step ended);
    void startInstallRun();
    void afterCheckQuery();
    void startLongRun(const QStringList& arguments);
    void watchTransfer();
    void sampleTransfer();
    void reportLongRun();
    void tellLongRun(bool serverStopped);
    void tell(LogLevel level, const QString& text);
    void finish(FlowOutcome outcome);

    AdbSession* session;
    Setup setup;
    RunWatch* runWatch = nullptr;
    AdbServerGate* gate = nullptr;
    // The run that waits for the gate's word.
    bool gating = false;
    QStringList gatedArguments;
    Step step = Step::None;
    PackageOperation operation = PackageOperation::Install;
    std::optional<PackageOperation> pending;
    // The headset asked for; empty: the one headset that adb lists.
    QString wanted;
    bool busy = false;
    bool closed = false;
    QString serial;
    // The package that the install sends, read when it starts, and what is known of the headset.
    ApkManifest shipped;
    InstallFigures figures;
    // Kept past the flow, for the report for support.
    QString sdkSerial;
    int sdkLevel = -1;
    bool askingForRemoval = false;
    // The headset that the click's checks found ready; the run's own look-up must find it again.
    QString checkedSerial;
    // Held from the discovery that found the headset to the verdict.
    HeadsetClaim claim;
    // The install's read of the package, sampled while adb runs.
    QTimer transferSampler;
    QElapsedTimer transferClock;
    std::unique_ptr<FileReadMeter> readMeter;
    qint64 packageBytes = 0;
    std::unique_ptr<TransferStall> stall;
    qint64 stallLimitMs;
    bool stalled = false;
    // The gate found a server of the client's version right before the long run.
    bool serverAtLaunch = false;
    // Why the viewer's data stayed on the headset during this removal, if it did.
    QString dataLeft;
};
