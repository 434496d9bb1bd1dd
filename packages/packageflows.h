#pragma once

#include "loglevel.h"
#include "packageoperation.h"

#include <QObject>
#include <QString>
#include <optional>

class AdbSession;
class RunWatch;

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
        // The headset to work on; empty: the one headset that adb lists.
        QString headset;
    };

    PackageFlows(AdbSession* session, const Setup& setup, QObject* parent = nullptr);

    // When set, a long run whose headset goes away for good is stopped, and the verdict says so.
    void setRunWatch(RunWatch* watch) { runWatch = watch; }

    // adb's device listing, to wake its server and the headset's connection; the answer is not
    // needed yet. Nothing happens while a flow runs.
    void wakeUp();
    // False when refused: a flow is under way, or the program is ending. A flow asked for during
    // the wake-up starts once that has ended.
    bool start(PackageOperation operation);
    // The program is ending: the run under way is stopped, and nothing more is told.
    void close();

    bool isBusy() const { return busy; }
    bool isWaitingForWakeUp() const { return busy && pending.has_value(); }
    // The headset the flow works on, as its last discovery found it ready.
    QString headset() const { return serial; }

signals:
    void logLine(LogLevel level, const QString& text);
    void busyChanged(bool busy);
    // A short step of a click began, in words for the progress row ("Looking for the headset
    // ..."); from the click on, so that the row answers at once.
    void waiting(const QString& what);
    void runStarted(PackageOperation operation, const QString& headset, qint64 processId);
    void runFinished();
    void finished(PackageOperation operation, bool succeeded);

private:
    enum class Step
    {
        None,
        WakeUp,
        Discovery,
        HeadsetForRun,
        InstalledQuery,
        StorageQuery,
        Cleanup,
        LongRun,
    };

    void begin();
    void runStep(Step next, const QStringList& arguments);
    void onRunEnded();
    void advance(Step ended);
    void afterDiscovery();
    void afterHeadsetForRun();
    void afterInstalledQuery();
    void afterStorageQuery();
    void startLongRun(const QStringList& arguments);
    void reportLongRun();
    void tell(LogLevel level, const QString& text);
    void finish(bool succeeded);

    AdbSession* session;
    Setup setup;
    RunWatch* runWatch = nullptr;
    Step step = Step::None;
    PackageOperation operation = PackageOperation::Install;
    std::optional<PackageOperation> pending;
    bool busy = false;
    bool closed = false;
    QString serial;
    // Why the viewer's data stayed on the headset during this removal, if it did.
    QString dataLeft;
};
