#include "runwatch.h"

#include "adbsession.h"
#include "adbwords.h"
#include "devicelines.h"
#include "devicetracker.h"

RunWatch::RunWatch(DeviceTracker* tracker, AdbSession* adbSession, QObject* parent)
    : QObject(parent), session(adbSession)
{
    watcher.follow(tracker);
    connect(&watcher, &RunHeadsetWatch::stopRun, this,
            [this] { session->abort(headsetDisconnectedReason()); });
    connect(tracker, &DeviceTracker::devicesListed, this, [this](const QList<DeviceLine>& devices) {
        if (!watcher.state().isArmed()) {
            return;
        }
        for (const DeviceLine& device : devices) {
            if (device.serial == serial &&
                classifyDeviceState(device.state) == DeviceState::Ready) {
                return;
            }
        }
        left = true;
    });
}

void RunWatch::watch(const QString& runSerial)
{
    serial = runSerial;
    left = false;
    if (session->isRunning()) {
        watcher.beginRun(runSerial);
    } else {
        // Clears the last run's verdict; nothing is armed.
        watcher.beginRun(runSerial, false, {});
        watcher.endRun();
    }
}

void RunWatch::stop()
{
    watcher.endRun();
}
