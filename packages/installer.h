#pragma once

#include "apkmanifest.h"
#include "devicekind.h"
#include "fleetrun.h"
#include "flowoutcome.h"
#include "headsetfacts.h"
#include "headsetgauges.h"
#include "headsetstatus.h"
#include "loglevel.h"
#include "packageoperation.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class AdbProcess;
class AdbServerGate;
class AdbSession;
class DeviceTracker;
class FlowRunner;
class RunWatch;
class ShippedPackage;
class StatusMemory;
class ViewerOnHeadset;

// What the installer knows of one device adb lists.
struct HeadsetView
{
    QString serial;
    // adb's word ("device", "unauthorized", "offline", ...).
    QString state;
    // "Quest 2"; empty when not known.
    QString model;
    // As the long listing gives them ("1-1.2", "hollywood"); empty until it was read.
    QString usb;
    QString product;
    // Among the devices listed; Unknown until the long listing told its model.
    DeviceKind kind = DeviceKind::Unknown;
    // The viewer on it, once asked.
    bool viewerKnown = false;
    InstalledVersion viewer;
    // Its battery and free space as last read, each unknown until read.
    HeadsetGauges gauges;
};

// What a support report needs from the installer; the front end adds its log.
struct ReportFacts
{
    // "Android Debug Bridge version 1.0.41"; empty while not known.
    QString adbVersion;
    QString headsetModel;
    // The Android API level an Install read last, or -1, and the headset it read it from.
    int headsetSdkLevel = -1;
    QString headsetSdkSerial;
    // What adb said in every run since the start.
    QStringList adbRuns;
    // Every serial adb named, in the listing now or in any run's arguments or listing.
    QStringList serials;
};

// The program's core, the same for every front end: adb, the headsets' tracking, the package
// beside the program and the two flows. A front end holds one and builds none of its parts.
class Installer : public QObject
{
    Q_OBJECT

public:
    // The limits a test may shorten; the product uses the defaults.
    struct Limits
    {
        // A short adb run (a listing, a query).
        int shortRunMs = 30000;
        // The tracking's first listing and the model query.
        int answerLimitMs = 5000;
        // The server gate's "adb version" and its probe of the server.
        int gateLimitMs = 3000;
        // A long run's headset away this long is stopped.
        int headsetGoneGraceMs = 5000;
        // An install whose adb reads nothing of the package this long is stopped.
        qint64 stallLimitMs = 30000;
        // The progress row says a short step is unanswered after this.
        int unansweredAfterMs = 5000;
        // How often a transfer's progress is read.
        int progressIntervalMs = 250;
        // How often the ready headset's battery is read between the status's other questions.
        int batteryIntervalMs = 60000;
        // In a run on several headsets, the installs' or removals' own runs at once; one adb
        // server serves them all, and many transfers on one USB hub time out.
        int transfersAtOnce = 4;
        // A click's questions to a headset are read from the status line's answers of this age
        // at most, when the headset has stayed ready since; 0: they are always asked.
        qint64 statusAnswersMaxAgeMs = 30000;
    };

    // programFolder: the delivered folder's root (the parent of bin/), absolute. adb is
    // programFolder + "/libexec/adb", the package programFolder + "/Resources/VormixVRViewer.apk".
    explicit Installer(const QString& programFolder, QObject* parent = nullptr);
    ~Installer() override;

    // The program could not enter its own folder: no adb runs at all, and every flow says so.
    void setProgramFolderUnusable(bool unusable);
    // Before begin().
    void setLimits(const Limits& limits);
    const Limits& limits() const { return currentLimits; }

    // Tells in the log what is missing from the delivered folder (the window does at its start).
    void tellDeliveredFolder();
    // Starts the tracking and wakes adb (the window calls it once shown; the command line at once).
    void begin();
    // Starts a flow on the given headset; an empty serial: the one ready headset, as the window
    // does. False when refused (busy, closed); then nothing else is told. The verdict comes
    // through finished().
    bool start(PackageOperation operation, const QString& serial = QString());
    // A run on each of these headsets, side by side (see FleetRun); one serial is start()'s run.
    // False when refused or given no serial; then nothing else is told.
    bool startOn(PackageOperation operation, const QStringList& serials);
    // The window's click: with one device listed, start(). With several, every ready headset,
    // or, right after a summary of the same operation with failures, the failed ones that are
    // ready now (a line says so). False when refused, or when no headset is ready (a line says
    // so).
    bool startClick(PackageOperation operation);
    // The serials a click would act on now, in adb's order.
    QStringList readyHeadsets() const;
    // The verdicts of the last run on several headsets.
    QList<FleetVerdict> lastVerdicts() const { return verdictsOfLast; }
    // Uninstall's answer to removalQuestion() or removalQuestionSeveral(); nothing is deleted
    // before it.
    void answerRemoval(bool removeIt);
    // The program is ending: runs under way are stopped, nothing more is told.
    void close();

    bool isBusy() const;
    // Every device adb lists now, in adb's order.
    QList<HeadsetView> headsets() const;
    // True once the tracking has given its first listing.
    bool headsetsKnown() const;
    // The status line's headline: the one ready headset, or why there is none.
    HeadsetStatus headsetStatus() const;
    // Asks the viewer's version on that headset; the answer comes through headsetsChanged().
    void askViewer(const QString& serial);
    const ApkManifest& shippedPackage() const;
    ReportFacts reportFacts() const;

signals:
    void logLine(LogLevel level, const QString& text);
    void busyChanged(bool busy);
    // The progress row's words for a short step ("Looking for the headset ...").
    void waiting(const QString& what);
    void transferStarted(PackageOperation operation, const QString& serial);
    // A transfer's progress: bytes adb has read of the package (-1 while unknown), its size, ms
    // since the start.
    void transferProgress(qint64 sent, qint64 total, qint64 elapsedMs);
    void transferFinished();
    // The window's status line.
    void statusChanged(const HeadsetStatus& status, const QString& model);
    // headsets() changed (listing, model, viewer).
    void headsetsChanged();
    // The viewer asked of a headset; Unknown when the query failed.
    void viewerAnswered(const QString& serial, const InstalledVersion& viewer);
    // A headset's battery and free space as now known, told before its viewer.
    void gaugesAnswered(const QString& serial, const HeadsetGauges& gauges);
    void shippedPackageChanged();
    void removalQuestion(const QString& serial);
    // The question's headset left or another joined it: the front end closes the question
    // without an answer; the flow has ended, nothing removed.
    void removalWithdrawn();
    // The end of a run: for a run on several headsets once at the very end, the serial empty,
    // Done only when every headset's run was, Cancelled when the rest were answered no.
    void finished(PackageOperation operation, const QString& serial, FlowOutcome outcome);

    // A run on several headsets tells each headset's part by its serial; each line of a
    // headset's run comes through logLine() too, right after headsetLogLine().
    void headsetLogLine(const QString& serial, LogLevel level, const QString& text);
    void headsetWaiting(const QString& serial, const QString& what);
    void headsetTransferStarted(PackageOperation operation, const QString& serial);
    void headsetProgress(const QString& serial, qint64 sent, qint64 total, qint64 elapsedMs);
    void headsetTransferFinished(const QString& serial);
    // word: the failure in a word, empty on Done.
    void headsetFinished(PackageOperation operation, const QString& serial, FlowOutcome outcome,
                         const QString& word);
    // Uninstall's one question for every headset that holds the viewer, once each has reached
    // its question or ended; the list shrinks as headsets leave, and is withdrawn when none is
    // left (removalWithdrawn()).
    void removalQuestionSeveral(const QStringList& serials);
    void removalQuestionChanged(const QStringList& serials);

private:
    QString adbPath() const;
    QString apkPath() const;
    void viewerKnown(const QString& serial, const InstalledVersion& viewer);
    void followQuestion(const HeadsetStatus& status);
    void gaugesKnown(const QString& serial, const HeadsetGauges& read, bool spaceRead);
    bool severalListed() const;
    void fleetEnded(FleetRun* run, PackageOperation operation, FlowOutcome outcome);

    QString folder;
    bool folderUnusable = false;
    Limits currentLimits;
    AdbProcess* adbProcess = nullptr;
    AdbSession* session = nullptr;
    DeviceTracker* tracker = nullptr;
    AdbServerGate* gate = nullptr;
    FlowRunner* flows = nullptr;
    RunWatch* runWatch = nullptr;
    ShippedPackage* package = nullptr;
    // The ready headset's viewer for the status line, and the ones a front end asks for, in turn.
    ViewerOnHeadset* viewerQuery = nullptr;
    ViewerOnHeadset* askedQuery = nullptr;
    QStringList viewersToAsk;
    QHash<QString, InstalledVersion> viewers;
    QHash<QString, HeadsetGauges> gauges;
    // What the status line last read of each ready headset, for the click that follows.
    std::unique_ptr<StatusMemory> statusMemory;
    QElapsedTimer statusClock;
    // A headset's question answered from statusMemory, for every run of a flow.
    std::optional<AdbRunResult> knownAnswer(const QString& serial,
                                            const QStringList& arguments) const;
    bool begun = false;
    bool closing = false;
    // The run on several headsets under way, and what the last one left.
    FleetRun* fleet = nullptr;
    QList<FleetVerdict> verdictsOfLast;
    // Set right after a summary with failures, until the next run starts.
    std::optional<PackageOperation> retryOf;
};
