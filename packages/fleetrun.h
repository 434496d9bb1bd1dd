#pragma once

#include "adbresult.h"
#include "flowoutcome.h"
#include "loglevel.h"
#include "packageoperation.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class AdbProcess;
class AdbServerGate;
class AdbSession;
class DeviceTracker;
class FlowRunner;
class RunWatch;

// How a run on several headsets ended on one of them.
struct FleetVerdict
{
    QString serial;
    QString model;
    FlowOutcome outcome = FlowOutcome::Done;
    // The failure in a word; empty on Done.
    QString word;
};

// The run's one summary line, naming each failed headset with its word.
QString fleetSummaryLine(PackageOperation operation, const QList<FleetVerdict>& verdicts);

// Which ready headsets a click acts on: all of them, or, right after a summary of the same
// operation with failures (retryOf), the failed ones that are ready now; when none of those is,
// all of them again.
struct ClickChoice
{
    QStringList serials;
    bool retrying = false;
};
ClickChoice chooseClickSerials(PackageOperation operation, const QStringList& ready,
                               std::optional<PackageOperation> retryOf,
                               const QList<FleetVerdict>& lastVerdicts);

// One run of Install or Uninstall on several headsets: a runner for each, with its own adb
// session and run watch, all on one server behind one gate. Each takes its questions and its
// check at its own pace; the install's or removal's own runs take turns, at most so many at
// once, the others waiting in the order the headsets were given. A headset that fails or leaves
// never stops the others. Uninstall asks its question once for every headset that holds the
// viewer. Lines of a headset's run begin with its name; one summary line ends the run.
class FleetRun : public QObject
{
    Q_OBJECT

public:
    struct Setup
    {
        QString adbPath;
        QString apkPath;
        bool folderUnusable = false;
        DeviceTracker* tracker = nullptr;
        AdbServerGate* gate = nullptr;
        // The runner whose digest of the shipped package every runner shares.
        FlowRunner* digestOf = nullptr;
        int shortRunMs = 30000;
        int headsetGoneGraceMs = 5000;
        qint64 stallLimitMs = 30000;
        int progressIntervalMs = 250;
        int transfersAtOnce = 4;
        // Answers a headset's question from what the status line read, as
        // FlowRunner::setKnownAnswer; unset: every question is asked.
        std::function<std::optional<AdbRunResult>(const QString&, const QStringList&)> knownAnswer;
    };

    explicit FleetRun(const Setup& setup, QObject* parent = nullptr);
    ~FleetRun() override;

    // models: each serial's model for its name, empty where not known. Starts once.
    void start(PackageOperation operation, const QStringList& serials, const QStringList& models);
    // The answer to removalQuestionSeveral(), for every headset it named that is still there.
    void answerRemoval(bool removeIt);
    // The tracker's listing changed: a headset that left its open question is dropped from it,
    // and one that left while it waits for its turn at the transfers ends.
    void followListing();
    // The program is ending; nothing more is told. leaveLongRuns: an install's or removal's own
    // run on a headset that is there is left to finish.
    void close(bool leaveLongRuns);

    bool isBusy() const { return started && !ended; }
    bool isAskingForRemoval() const { return question == Question::Open; }
    PackageOperation operation() const { return op; }
    QStringList serials() const;
    QList<FleetVerdict> verdicts() const;

signals:
    void logLine(LogLevel level, const QString& text);
    // The same line of a headset's run, told first with its serial.
    void headsetLogLine(const QString& serial, LogLevel level, const QString& text);
    void busyChanged(bool busy);
    void headsetWaiting(const QString& serial, const QString& what);
    void headsetTransferStarted(PackageOperation operation, const QString& serial);
    void headsetProgress(const QString& serial, qint64 sent, qint64 total, qint64 elapsedMs);
    void headsetTransferFinished(const QString& serial);
    void headsetFinished(PackageOperation operation, const QString& serial, FlowOutcome outcome,
                         const QString& word);
    void removalQuestionSeveral(const QStringList& serials);
    void removalQuestionChanged(const QStringList& serials);
    void removalWithdrawn();
    // After the summary line and busyChanged(false).
    void finished(PackageOperation operation, FlowOutcome outcome);

private:
    struct Headset
    {
        QString serial;
        QString model;
        QString prefix;
        AdbProcess* process = nullptr;
        AdbSession* session = nullptr;
        RunWatch* watch = nullptr;
        FlowRunner* runner = nullptr;
        bool wantsTurn = false;
        bool inTurn = false;
        bool asking = false;
        bool done = false;
        FleetVerdict verdict;
    };
    enum class Question
    {
        NotYet,
        Open,
        Over,
    };

    void wire(Headset* headset);
    void giveTurns();
    void endTurn(Headset* headset);
    void onFinished(Headset* headset, FlowOutcome outcome);
    void askWhenAllReached();
    QStringList askingSerials() const;
    bool isReady(const QString& serial) const;
    void endWhenAllDone();

    Setup setup;
    PackageOperation op = PackageOperation::Install;
    QList<Headset*> headsets;
    int turnsTaken = 0;
    bool giving = false;
    // While set, the run's end waits: its last signals come first.
    int holdEnd = 0;
    bool started = false;
    bool ended = false;
    Question question = Question::NotYet;
};
