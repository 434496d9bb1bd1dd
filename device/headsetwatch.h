#pragma once

#include "devicelines.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class DeviceTracker;

// When a long run (an install, a removal) is stopped because its headset went away: only on
// proof. Since the start of the run, or since the tracking's first listing when it was blind at
// the start, the headset has been missing or not ready for the whole grace time; every
// listing counts, not only changes of the status line; while the tracking is blind the time holds,
// neither running out nor forgotten. Pure: the caller passes the time in milliseconds.
class HeadsetWatch
{
public:
    static constexpr qint64 graceMs = 5000;
    // Tests shorten it.
    void setGrace(qint64 ms) { grace = ms; }
    qint64 graceTime() const { return grace; }

    enum class Verdict
    {
        None,
        HeadsetGone,   // missing or not ready for the whole grace time: stop the run
        ServerStopped, // the tracking saw adb's server go, not the headset
    };

    // sighted: the tracking runs and devices is its latest listing.
    void beginRun(const QString& serial, bool sighted, const QList<DeviceLine>& devices,
                  qint64 now);
    void endRun();

    void listed(const QList<DeviceLine>& devices, qint64 now);
    void blind(qint64 now);
    void serverGone(qint64 now);

    // Call at deadline() or later; true once, when the run is to be stopped.
    bool expire(qint64 now);
    // When the grace time runs out, or -1 while nothing runs out.
    qint64 deadline() const { return running && !isBlind ? deadlineAt : -1; }

    bool isArmed() const { return armed; }
    Verdict verdict() const { return outcome; }

private:
    QString runSerial;
    bool armed = false;
    bool isBlind = false;
    bool running = false; // the headset is away and the grace time counts
    qint64 grace = graceMs;
    qint64 deadlineAt = 0;
    qint64 remaining = 0; // held while blind
    Verdict outcome = Verdict::None;
};

// The same driven by the tracker's signals and a precise timer, with a clock the tests can set.
class RunHeadsetWatch : public QObject
{
    Q_OBJECT

public:
    explicit RunHeadsetWatch(QObject* parent = nullptr);

    // Milliseconds since some fixed start; by default a monotonic clock.
    void setClock(std::function<qint64()> now) { clock = std::move(now); }
    void setGrace(qint64 ms) { watch.setGrace(ms); }

    // Takes every listing, blindness and the server's going from the tracker.
    void follow(const DeviceTracker* tracker);
    // Begins with what the followed tracker knows now.
    void beginRun(const QString& serial);
    void beginRun(const QString& serial, bool sighted, const QList<DeviceLine>& devices);
    void endRun();
    void listed(const QList<DeviceLine>& devices);
    void blind();
    void serverGone();

    const HeadsetWatch& state() const { return watch; }
    // The timer's interval now, -1 when it is not running.
    int pendingMs() const { return timer.isActive() ? timer.interval() : -1; }
    // What the timer does when it fires; public so that a test with its own clock can fire it.
    void onTimeout();

signals:
    void stopRun();

private:
    void rearm();

    HeadsetWatch watch;
    const DeviceTracker* followed = nullptr;
    QTimer timer;
    QElapsedTimer monotonic;
    std::function<qint64()> clock;
};
