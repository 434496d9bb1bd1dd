#pragma once

#include "headsetwatch.h"

#include <QObject>
#include <QString>

class AdbSession;
class DeviceTracker;

// Watches the headset of a long adb run through the tracker's every listing: a run whose headset
// is proven gone for the grace time is stopped, as adb itself would wait for it for good. When
// the tracking sees adb's server go instead, the run is left to end by itself and the verdict
// tells the server, not the headset.
class RunWatch : public QObject
{
    Q_OBJECT

public:
    RunWatch(DeviceTracker* tracker, AdbSession* session, QObject* parent = nullptr);

    // From the start of the session's run on the given headset, with what the tracker knows now.
    void watch(const QString& serial);
    void stop();

    // Tests shorten the grace time.
    void setGrace(int ms) { watcher.setGrace(ms); }
    int grace() const { return static_cast<int>(watcher.state().graceTime()); }

    // The run was stopped because its headset stayed away.
    bool headsetGone() const
    {
        return watcher.state().verdict() == HeadsetWatch::Verdict::HeadsetGone;
    }
    // The tracking saw adb's server go during the run.
    bool serverStopped() const
    {
        return watcher.state().verdict() == HeadsetWatch::Verdict::ServerStopped;
    }
    // The headset was away at some point of the run.
    bool headsetLeft() const { return left; }

    // For tests that drive the clock.
    RunHeadsetWatch& headsetWatch() { return watcher; }

private:
    RunHeadsetWatch watcher;
    AdbSession* session;
    QString serial;
    bool left = false;
};
