#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

class Report;
struct ShimRun;

// Posts a stamped event to an object from a thread of its own every millisecond; the object's
// thread stamps it again when it handles it. A thread of its own, so that a blocked GUI thread
// shows as late events and not as missing ones.
class LatencyProbe : public QObject
{
public:
    struct Sample
    {
        int64_t postedNs;
        int64_t handledNs;
        double ms() const;
    };

    explicit LatencyProbe(QObject* watched);
    ~LatencyProbe() override;

    void start();
    // Those still queued are handled now, so that none is lost from the figures.
    void stop();
    // The latencies of the samples posted from fromNs to toNs.
    std::vector<double> within(int64_t fromNs, int64_t toNs) const;

    std::vector<Sample> samples;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QObject* target;
    std::thread poster;
    std::atomic<bool> running{false};
};

// The adb runs of the flows' waits, by their arguments as the shim journals them.
bool isDiscoveryRun(const QStringList& arguments);
bool isQuestionsRun(const QStringList& arguments); // the questions before the transfer, one shell
bool isTransferRun(const QStringList& arguments);
bool isCheckRun(const QStringList& arguments); // the check after Success

// One wait that input latency is read in: the samples posted inside the runs it is made of.
struct LatencyWait
{
    QString key;
    QString label;
    std::function<bool(const QStringList&)> isRun;
    // A click may make no such run (a listing the tracking holds, questions the status line
    // answered): then the wait is noted as not made, not failed.
    bool mayBeAbsent = false;
};
// Adds each wait's samples to the report, from the runs that started at fromNs or later and
// ended by toNs; a wait whose runs took no sample is a failed check, as is one without a run
// unless it may be absent.
void reportWaits(Report& report, const LatencyProbe& probe, const std::vector<ShimRun>& runs,
                 const std::vector<LatencyWait>& waits, int64_t fromNs, int64_t toNs);
