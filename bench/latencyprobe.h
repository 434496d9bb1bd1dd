#pragma once

#include <QEvent>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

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
