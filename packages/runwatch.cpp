#include "runwatch.h"

#include "adbsession.h"
#include "adbwords.h"
#include "devicetracker.h"

RunWatch::RunWatch(DeviceTracker* deviceTracker, AdbSession* adbSession, QObject* parent)
    : QObject(parent), tracker(deviceTracker), session(adbSession)
{
    goneTimer.setSingleShot(true);
    goneTimer.setInterval(headsetGoneGraceMs);
    connect(&goneTimer, &QTimer::timeout, this, [this] {
        gone = true;
        session->abort(headsetDisconnectedReason());
    });
    connect(tracker, &DeviceTracker::statusChanged, this, &RunWatch::check);
}

void RunWatch::watch(const QString& runSerial)
{
    gone = false;
    left = false;
    serial = runSerial;
    watching = session->isRunning();
    if (watching) {
        check();
    }
}

void RunWatch::stop()
{
    watching = false;
    goneTimer.stop();
}

void RunWatch::check()
{
    if (!watching || serial.isEmpty() || !tracker || !tracker->isTracking()) {
        return;
    }
    if (tracker->stateOf(serial) == QLatin1String("device")) {
        goneTimer.stop();
        return;
    }
    left = true;
    if (!goneTimer.isActive()) {
        goneTimer.start();
    }
}
