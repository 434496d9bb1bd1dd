#include "latencyprobe.h"

#include "benchutil.h"
#include "report.h"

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

bool isDiscoveryRun(const QStringList& arguments)
{
    return arguments == QStringList{"devices"};
}

bool isQuestionsRun(const QStringList& arguments)
{
    return arguments.value(2) == "shell" && arguments.value(3).contains("vormix-part-end-1");
}

bool isTransferRun(const QStringList& arguments)
{
    return arguments.value(2) == "install";
}

bool isCheckRun(const QStringList& arguments)
{
    return arguments.mid(2) ==
           QStringList{"shell", "dumpsys", "package", QStringLiteral("com.Vormix.VormixViewer")};
}

void reportWaits(Report& report, const LatencyProbe& probe, const std::vector<ShimRun>& runs,
                 const std::vector<LatencyWait>& waits, int64_t fromNs, int64_t toNs)
{
    for (const LatencyWait& wait : waits) {
        int samples = 0;
        int made = 0;
        for (const ShimRun& run : runs) {
            if (run.startNs < fromNs || run.endNs > toNs || !wait.isRun(run.arguments)) {
                continue;
            }
            ++made;
            for (const double ms : probe.within(run.startNs, run.endNs)) {
                report.add(wait.key, wait.label, "ms", ms);
                ++samples;
            }
        }
        if (made == 0 && wait.mayBeAbsent) {
            report.add(wait.key + "_runs", wait.label + ": runs of the click", "count", 0);
            continue;
        }
        if (samples == 0) {
            fail("no latency sample fell inside the runs of the wait \"" + wait.key + "\"");
        }
    }
}
