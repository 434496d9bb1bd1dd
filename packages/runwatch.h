#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class AdbSession;
class DeviceTracker;

// Watches the headset of a long adb run in the tracker's listing: a run whose headset is gone
// for longer than the grace time is stopped, as adb itself would wait for it for good.
class RunWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int headsetGoneGraceMs = 5000;

    RunWatch(DeviceTracker* tracker, AdbSession* session, QObject* parent = nullptr);

    // From the start of the session's run on the given headset; without a run under way it only
    // clears what the last watch saw.
    void watch(const QString& serial);
    void stop();

    // The headset left the listing at some point of the watch, and whether it stayed away so
    // long that the run was stopped.
    bool headsetLeft() const { return left; }
    bool headsetGone() const { return gone; }

private:
    void check();

    QPointer<DeviceTracker> tracker;
    AdbSession* session;
    QTimer goneTimer;
    QString serial;
    bool watching = false;
    bool left = false;
    bool gone = false;
};
