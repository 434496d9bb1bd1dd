#pragma once

#include "adbtext.h"
#include "headsetstatus.h"
#include "serverprobe.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <optional>

class TiedChildProcess;

// Whether the server is also asked for its listing beside the tracking. adb 29's tracking tells a
// USB device's arrival, departure and changes of state once it is ready; it went from offline to
// device without the prompt's "unauthorized", and told nothing when a network device went away.
// So the poll runs while a listed device is not ready, or is not known to be on USB: onUsb holds
// the serials that a long listing showed on a USB port, which adb gives no network device.
bool needsStatePoll(const QList<DeviceLine>& devices, const QSet<QString>& onUsb);

// Follows adb's device list as it changes, through "adb track-devices" on a process of its own
// (and the server's own "host:devices" twice a second where the tracking may not tell, and once
// after each tracking's first listing), and tells the headset's status. Each serial, in each state
// it is listed in, is long-listed once ("adb devices -l") for its model, product and USB port,
// one such query at a time. It never kills or
// restarts an adb server: before each start its gate asks the server at the client's own address
// for its version, and the adb client runs only against a server of the client's version (the
// client would kill any other). Only the first start may let the client start a server, as any
// adb command would; when the server goes away later, the tracker waits for someone to start one
// again. Every wait has a limit, and its processes end with the program.
class DeviceTracker : public QObject
{
    Q_OBJECT

public:
    explicit DeviceTracker(const QString& adbProgram, QObject* parent = nullptr);
    ~DeviceTracker() override;

    void start();
    // Kills its processes now; nothing is started again.
    void stop();

    const HeadsetStatus& status() const { return current; }
    QString model() const { return currentModel; }
    // The adb client's version ("1.0.41" gives 41), or -1 while not known.
    int clientVersion() const { return gate.clientVersion(); }
    // True while a tracking runs and has given its first listing.
    bool isTracking() const { return tracking; }
    // The latest listing while tracking, for a run's watch to begin with; each device with the
    // model, product and USB port that its long listing gave, once it was read.
    const QList<DeviceLine>& latestListing() const { return devices; }
    // adb's state for the serial in the latest listing; empty when it is not listed.
    QString stateOf(const QString& serial) const;
    // Whether the serial is listed ready, and the listing itself, while tracking; nullopt while
    // the tracking is blind and nothing it says is known.
    std::optional<bool> listsReady(const QString& serial) const;
    std::optional<QList<DeviceLine>> trackedListing() const;
    // The process ids of its children that are running.
    QList<qint64> processIds() const;

    // Where the tracking may not tell a change (needsStatePoll), the server is asked this often,
    // over its socket.
    static constexpr int pollIntervalMs = 500;
    // True while a poll waits or runs.
    bool isPolling() const { return poll.isActive() || stateQuery.isProbing(); }

    // The pause before the next try grows from the first to the last after each failure.
    static constexpr int firstRetryMs = 250;
    static constexpr int lastRetryMs = 4000;

    // The tracking's first listing, and the model query, within this.
    static constexpr int answerLimitMs = 5000;
    // Tests shorten them: the tracking's first listing and the model query, and its server gate.
    void setAnswerLimit(int ms);
    void setGateLimit(int ms) { gate.setLimit(ms); }

signals:
    void statusChanged(const HeadsetStatus& status, const QString& model);
    // Every listing, also when the headline stays as it is, and again when a long listing told
    // more of the devices in it.
    void devicesListed(const QList<DeviceLine>& devices);
    // The tracking ended: until the next devicesListed(), nothing it says is known.
    void trackingLost();
    // After the tracking ended, nothing runs at the server's address any more; told once for
    // each server that had answered.
    void serverGone();

private:
    void probeServer();
    void onChecked(const AdbServerCheck& check);
    void startTracking();
    void onTrackingOutput();
    void onTrackingEnded();
    void applyListing();
    // Takes a listing: the long listings' facts filled in, and the ports of departed serials
    // dropped, as a device plugged in again may sit on another.
    void takeListing(const QList<DeviceLine>& listed);
    void pollStates();
    bool needsLongListing() const;
    void askLongListing();
    void onLongListing();
    void publishStatus();
    void retryLater(const QString& reason);
    void publish(const HeadsetStatus& status, const QString& model);

    QString adb;
    AdbServerGate gate;
    TiedChildProcess* trackProcess;
    TiedChildProcess* modelProcess;
    // Read from the environment once per check, not on every poll.
    AdbServerAddress serverAddress;
    AdbServerProbe stateQuery;
    QTimer poll;
    // Counts the tracking's listings, so that a poll that started before the newest one is not
    // taken over it.
    quint64 listings = 0;
    quint64 listingsAtPoll = 0;
    // One poll after each tracking's first listing, whatever it lists.
    bool pollOnce = false;
    // Serials that a long listing showed on a USB port; a serial never moves to the network.
    QSet<QString> onUsb;
    // Asked right after the tracking ends, whether the server went with it.
    AdbServerProbe causeProbe;
    QTimer firstListingLimit;
    QTimer modelLimit;
    QTimer retry;
    int retryMs = firstRetryMs;
    bool stopped = true;
    bool everTracked = false;
    // A server answered since serverGone() was last told: its version or a listing.
    bool serverSeen = false;
    bool tracking = false;
    bool silentTracking = false;
    QByteArray frames;
    // Read as they arrive, so that a flood is dropped instead of held.
    CappedStream trackErrors;
    CappedStream modelOutput;
    QList<DeviceLine> devices;
    // What the long listings told of each serial: its model and product, which stay with the
    // serial, and its port, which goes when it leaves.
    QHash<QString, DeviceLine> facts;
    // The serials, each with its state, that a long listing was asked for since they were
    // listed so; those of the running query are pending until it ends.
    QSet<QString> longListed;
    QSet<QString> longListingPending;
    HeadsetStatus current;
    QString currentModel;
    bool published = false;
};
