#include "headsetwatch.h"

#include "adbtext.h"
#include "devicetracker.h"

namespace {

bool isReady(const QList<DeviceLine>& devices, const QString& serial)
{
    for (const DeviceLine& device : devices) {
        if (device.serial == serial) {
            return classifyDeviceState(device.state) == DeviceState::Ready;
        }
    }
    return false;
}

} // namespace

void HeadsetWatch::beginRun(const QString& serial, bool sighted, const QList<DeviceLine>& devices,
                            qint64 now)
{
    runSerial = serial;
    // Armed also when the tracking did not see the headset at the start: a run that waits for a
    // headset that is not there would wait for good.
    armed = !serial.isEmpty();
    isBlind = armed && !sighted;
    running = armed && sighted && !isReady(devices, serial);
    deadlineAt = now + grace;
    remaining = grace;
    outcome = Verdict::None;
}

void HeadsetWatch::endRun()
{
    armed = false;
    running = false;
    isBlind = false;
}

void HeadsetWatch::listed(const QList<DeviceLine>& devices, qint64 now)
{
    if (!armed) {
        return;
    }
    const bool wasBlind = isBlind;
    isBlind = false;
    if (isReady(devices, runSerial)) {
        running = false;
        return;
    }
    if (running) {
        // Back from blindness, the held time goes on where it stopped.
        if (wasBlind) {
            deadlineAt = now + remaining;
        }
        return;
    }
    running = true;
    deadlineAt = now + grace;
}

void HeadsetWatch::blind(qint64 now)
{
    if (!armed || isBlind) {
        return;
    }
    isBlind = true;
    if (running) {
        remaining = qMax<qint64>(0, deadlineAt - now);
    }
}

void HeadsetWatch::serverGone(qint64 now)
{
    if (!armed) {
        return;
    }
    blind(now);
    if (outcome == Verdict::None) {
        outcome = Verdict::ServerStopped;
    }
}

bool HeadsetWatch::expire(qint64 now)
{
    if (!armed || !running || isBlind || now < deadlineAt) {
        return false;
    }
    armed = false;
    running = false;
    outcome = Verdict::HeadsetGone;
    return true;
}

RunHeadsetWatch::RunHeadsetWatch(QObject* parent) : QObject(parent)
{
    monotonic.start();
    clock = [this] { return monotonic.elapsed(); };
    timer.setSingleShot(true);
    // A coarse timer may fire 5 % early: 4.75 s is no proof of 5.
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &RunHeadsetWatch::onTimeout);
}

void RunHeadsetWatch::follow(const DeviceTracker* tracker)
{
    followed = tracker;
    connect(tracker, &DeviceTracker::devicesListed, this, &RunHeadsetWatch::listed);
    connect(tracker, &DeviceTracker::trackingLost, this, &RunHeadsetWatch::blind);
    connect(tracker, &DeviceTracker::serverGone, this, &RunHeadsetWatch::serverGone);
}

void RunHeadsetWatch::beginRun(const QString& serial)
{
    if (!followed) {
        beginRun(serial, false, {});
        return;
    }
    beginRun(serial, followed->isTracking(), followed->latestListing());
}

void RunHeadsetWatch::beginRun(const QString& serial, bool sighted,
                               const QList<DeviceLine>& devices)
{
    watch.beginRun(serial, sighted, devices, clock());
    rearm();
}

void RunHeadsetWatch::endRun()
{
    watch.endRun();
    rearm();
}

void RunHeadsetWatch::listed(const QList<DeviceLine>& devices)
{
    watch.listed(devices, clock());
    rearm();
}

void RunHeadsetWatch::blind()
{
    watch.blind(clock());
    rearm();
}

void RunHeadsetWatch::serverGone()
{
    watch.serverGone(clock());
    rearm();
}

void RunHeadsetWatch::onTimeout()
{
    if (watch.expire(clock())) {
        timer.stop();
        emit stopRun();
        return;
    }
    rearm();
}

void RunHeadsetWatch::rearm()
{
    const qint64 deadline = watch.deadline();
    if (deadline < 0) {
        timer.stop();
        return;
    }
    // The clock counts whole milliseconds, so the moment it read may lie up to one before the
    // real one: one more makes the grace time whole. A timer that fires early anyway finds the
    // deadline not reached and waits the rest.
    timer.start(static_cast<int>(qMax<qint64>(0, deadline - clock()) + 1));
}
