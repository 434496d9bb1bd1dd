#include "latencyprobe.h"

#include "benchutil.h"

#include <QCoreApplication>

namespace {

QEvent::Type probeType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

struct Probe : QEvent
{
    explicit Probe(int64_t at) : QEvent(probeType()), postedNs(at) {}
    int64_t postedNs;
};

} // namespace

double LatencyProbe::Sample::ms() const
{
    return nsToMs(handledNs - postedNs);
}

LatencyProbe::LatencyProbe(QObject* watched) : target(watched)
{
    target->installEventFilter(this);
}

LatencyProbe::~LatencyProbe()
{
    stop();
}

void LatencyProbe::start()
{
    running = true;
    poster = std::thread([this] {
        while (running) {
            QCoreApplication::postEvent(target, new Probe(nowNs()));
            sleepMs(1);
        }
    });
}

void LatencyProbe::stop()
{
    running = false;
    if (poster.joinable()) {
        poster.join();
    }
    QCoreApplication::sendPostedEvents(target, probeType());
}

std::vector<double> LatencyProbe::within(int64_t fromNs, int64_t toNs) const
{
    std::vector<double> found;
    for (const Sample& sample : samples) {
        if (sample.postedNs >= fromNs && sample.postedNs <= toNs) {
            found.push_back(sample.ms());
        }
    }
    return found;
}

bool LatencyProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == target && event->type() == probeType()) {
        samples.push_back({static_cast<Probe*>(event)->postedNs, nowNs()});
        return true;
    }
    return false;
}
