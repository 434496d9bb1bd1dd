#include "devicetracker.h"

#include "adbcommands.h"
#include "adbservertrouble.h"
#include "adbtext.h"
#include "adbwire.h"
#include "adbwords.h"
#include "tiedchildprocess.h"

namespace {

constexpr int probeLimitMs = 3000;

// The last line adb wrote on its error stream, which names its trouble.
QString lastLine(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

// A serial in one state: a device's long listing says more once it is ready.
QString longListingKey(const QString& serial, const QString& state)
{
    return serial + QLatin1Char('\t') + state;
}

QString serialOfKey(const QString& key)
{
    return key.section(QLatin1Char('\t'), 0, 0);
}

} // namespace

bool needsStatePoll(const QList<DeviceLine>& devices, const QSet<QString>& onUsb)
{
    for (const DeviceLine& device : devices) {
        if (classifyDeviceState(device.state) != DeviceState::Ready ||
            !onUsb.contains(device.serial)) {
            return true;
        }
    }
    return false;
}

DeviceTracker::DeviceTracker(const QString& adbProgram, QObject* parent)
    : QObject(parent), adb(adbProgram), gate(adbProgram), trackProcess(new TiedChildProcess(this)),
      modelProcess(new TiedChildProcess(this))
{
    poll.setSingleShot(true);
    poll.setInterval(pollIntervalMs);
    connect(&poll, &QTimer::timeout, this, &DeviceTracker::pollStates);
    connect(&stateQuery, &AdbServerProbe::finished, this,
            [this](AdbServerProbe::Outcome outcome, const QByteArray& listing) {
                if (!tracking) {
                    return;
                }
                // A listing that the tracking gave meanwhile is newer than this answer.
                if (listings == listingsAtPoll && outcome == AdbServerProbe::Answered) {
                    takeListing(readDeviceLines(adbBytesToText(listing)));
                    emit devicesListed(devices);
                }
                applyListing();
            });
    retry.setSingleShot(true);
    connect(&retry, &QTimer::timeout, this, &DeviceTracker::probeServer);
    connect(&gate, &AdbServerGate::checked, this, &DeviceTracker::onChecked);
    connect(&causeProbe, &AdbServerProbe::finished, this, [this](AdbServerProbe::Outcome outcome) {
        if (!stopped && !tracking && serverSeen && outcome == AdbServerProbe::NoServer) {
            serverSeen = false;
            emit serverGone();
        }
    });

    // A tracking that never gives its first listing (a server that accepts and says nothing)
    // is ended, and told as a server that does not answer. Precise timers, as a coarse one may
    // fire 5 % early.
    firstListingLimit.setSingleShot(true);
    firstListingLimit.setTimerType(Qt::PreciseTimer);
    firstListingLimit.setInterval(answerLimitMs);
    connect(&firstListingLimit, &QTimer::timeout, this, [this] {
        silentTracking = true;
        trackProcess->kill();
    });
    modelLimit.setSingleShot(true);
    modelLimit.setTimerType(Qt::PreciseTimer);
    modelLimit.setInterval(answerLimitMs);
    connect(&modelLimit, &QTimer::timeout, modelProcess, &ChildProcess::kill);

    connect(trackProcess, &ChildProcess::readyReadStandardOutput, this,
            &DeviceTracker::onTrackingOutput);
    connect(trackProcess, &ChildProcess::readyReadStandardError, this,
            [this] { trackErrors.append(trackProcess->readAllStandardError()); });
    connect(modelProcess, &ChildProcess::readyReadStandardOutput, this,
            [this] { modelOutput.append(modelProcess->readAllStandardOutput()); });
    connect(modelProcess, &ChildProcess::readyReadStandardError, this,
            [this] { modelProcess->readAllStandardError(); });
    connect(trackProcess, &ChildProcess::finished, this, &DeviceTracker::onTrackingEnded);
    connect(trackProcess, &ChildProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            onTrackingEnded();
        }
    });

    connect(modelProcess, &ChildProcess::finished, this, &DeviceTracker::onLongListing);
    connect(modelProcess, &ChildProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            modelLimit.stop();
            longListingPending.clear();
            if (tracking) {
                publishStatus();
            }
        }
    });
}

DeviceTracker::~DeviceTracker()
{
    stop();
}

void DeviceTracker::start()
{
    if (!stopped) {
        return;
    }
    stopped = false;
    probeServer();
}

void DeviceTracker::stop()
{
    stopped = true;
    tracking = false;
    retry.stop();
    poll.stop();
    firstListingLimit.stop();
    modelLimit.stop();
    gate.stop();
    for (TiedChildProcess* process : {trackProcess, modelProcess}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
}

void DeviceTracker::setAnswerLimit(int ms)
{
    firstListingLimit.setInterval(ms);
    modelLimit.setInterval(ms);
}

QString DeviceTracker::stateOf(const QString& serial) const
{
    for (const DeviceLine& device : devices) {
        if (device.serial == serial) {
            return device.state;
        }
    }
    return QString();
}

std::optional<bool> DeviceTracker::listsReady(const QString& serial) const
{
    if (!tracking) {
        return std::nullopt;
    }
    return classifyDeviceState(stateOf(serial)) == DeviceState::Ready;
}

std::optional<QList<DeviceLine>> DeviceTracker::trackedListing() const
{
    if (!tracking) {
        return std::nullopt;
    }
    return devices;
}

QList<qint64> DeviceTracker::processIds() const
{
    QList<qint64> ids = gate.processIds();
    for (const TiedChildProcess* process : {trackProcess, modelProcess}) {
        if (process->state() != QProcess::NotRunning) {
            ids.append(process->processId());
        }
    }
    return ids;
}

void DeviceTracker::probeServer()
{
    if (stopped) {
        return;
    }
    gate.check();
}

void DeviceTracker::onChecked(const AdbServerCheck& check)
{
    if (stopped) {
        return;
    }
    // The tracking that follows, its polls and their cause checks ask the server checked here.
    serverAddress = check.address;
    switch (check.kind) {
    case AdbServerCheck::OurVersion:
        serverSeen = true;
        startTracking();
        return;
    case AdbServerCheck::NoServer:
        if (!everTracked && check.address.isLocal()) {
            // Starting a server where none runs is what any adb command does.
            startTracking();
            return;
        }
        // Told once for each server that answered: a tracking that ended without a word, or a
        // retry while the server is still away, proves no server went.
        if (serverSeen) {
            serverSeen = false;
            emit serverGone();
        }
        retryLater(trackerTroubleText(check.address.isLocal() ? TrackerTrouble::ServerStopped
                                                              : TrackerTrouble::NoServerThere,
                                      check.address.where()));
        return;
    case AdbServerCheck::OtherVersion:
    case AdbServerCheck::NoAnswer:
    case AdbServerCheck::Refused:
    case AdbServerCheck::Unusable:
        retryLater(serverCheckStatusDetail(check));
        return;
    }
}

void DeviceTracker::startTracking()
{
    everTracked = true;
    silentTracking = false;
    frames.clear();
    trackErrors.clear();
    firstListingLimit.start();
    trackProcess->startTied(adb, AdbCommand::trackDevices());
}

void DeviceTracker::onTrackingOutput()
{
    frames += trackProcess->readAllStandardOutput();
    QByteArray payload;
    int taken = 0;
    const TrackFrame last = takeTrackFrames(frames, payload, taken);
    if (taken > 0) {
        takeListing(readDeviceLines(adbBytesToText(payload)));
    }
    if (last == TrackFrame::Garbage) {
        // Its end is reported through finished(), which starts it again.
        trackProcess->kill();
        return;
    }
    if (taken == 0) {
        return;
    }
    firstListingLimit.stop();
    pollOnce = pollOnce || !tracking;
    tracking = true;
    serverSeen = true;
    ++listings;
    retryMs = firstRetryMs;
    emit devicesListed(devices);
    applyListing();
}

void DeviceTracker::applyListing()
{
    if ((pollOnce || needsStatePoll(devices, onUsb)) && !isPolling()) {
        poll.start();
    }
    if (needsLongListing()) {
        askLongListing();
    }
    publishStatus();
}

void DeviceTracker::takeListing(const QList<DeviceLine>& listed)
{
    QSet<QString> serials;
    devices = listed;
    for (DeviceLine& device : devices) {
        serials.insert(device.serial);
        const auto known = facts.constFind(device.serial);
        if (known == facts.constEnd()) {
            continue;
        }
        // The tracking names no models; what a long listing told stays with its serial, so that
        // a second device plugged in beside the headset still leaves the headset recognisable.
        if (device.model.isEmpty()) {
            device.model = known->model;
        }
        if (device.product.isEmpty()) {
            device.product = known->product;
        }
        if (device.usb.isEmpty()) {
            device.usb = known->usb;
        }
    }
    for (auto known = facts.begin(); known != facts.end(); ++known) {
        if (!serials.contains(known.key())) {
            known->usb.clear();
        }
    }
    for (auto asked = longListed.begin(); asked != longListed.end();) {
        if (serials.contains(serialOfKey(*asked))) {
            ++asked;
        } else {
            asked = longListed.erase(asked);
        }
    }
}

bool DeviceTracker::needsLongListing() const
{
    for (const DeviceLine& device : devices) {
        if (!longListed.contains(longListingKey(device.serial, device.state))) {
            return true;
        }
    }
    return false;
}

void DeviceTracker::askLongListing()
{
    if (modelProcess->state() != QProcess::NotRunning) {
        return; // its end asks again for what it did not cover
    }
    longListingPending.clear();
    for (const DeviceLine& device : devices) {
        const QString key = longListingKey(device.serial, device.state);
        if (!longListed.contains(key)) {
            longListed.insert(key);
            longListingPending.insert(key);
        }
    }
    modelOutput.clear();
    modelLimit.start();
    modelProcess->startTied(adb, AdbCommand::devicesLong());
}

void DeviceTracker::onLongListing()
{
    modelLimit.stop();
    modelOutput.append(modelProcess->readAllStandardOutput());
    // A listing cut at the limit, by its size or its time, is not read: its last line may end
    // inside a word.
    const bool whole = modelProcess->exitStatus() == QProcess::NormalExit;
    const QString longListing = whole ? adbBytesToText(modelOutput.bytes()) : QString();
    modelOutput.clear();
    longListingPending.clear();
    for (const DeviceLine& device : readDeviceLines(longListing)) {
        DeviceLine& known = facts[device.serial];
        known.serial = device.serial;
        if (!device.model.isEmpty()) {
            known.model = device.model;
        }
        if (!device.product.isEmpty()) {
            known.product = device.product;
        }
        if (!device.usb.isEmpty()) {
            known.usb = device.usb;
            onUsb.insert(device.serial);
        }
    }
    if (!tracking || trackProcess->state() == QProcess::NotRunning) {
        return; // the tracking ended meanwhile and said so
    }
    // The listing may have moved on meanwhile; the newest one is told, with what came.
    const QList<DeviceLine> before = devices;
    takeListing(devices);
    if (devices != before) {
        emit devicesListed(devices);
    }
    if (needsLongListing()) {
        askLongListing();
    }
    publishStatus();
}

void DeviceTracker::publishStatus()
{
    const HeadsetStatus status = classifyDevices(devices);
    if (status.kind != HeadsetStatus::Ready) {
        publish(status, QString());
        return;
    }
    const QString model = facts.value(status.serial).model;
    const QString key = longListingKey(status.serial, status.detail);
    // The status waits the few milliseconds for the model, so that its line does not flicker.
    if (model.isEmpty() && (!longListed.contains(key) || longListingPending.contains(key))) {
        return;
    }
    publish(status, model);
}

void DeviceTracker::pollStates()
{
    if (stopped || !tracking) {
        return;
    }
    listingsAtPoll = listings;
    pollOnce = false;
    stateQuery.ask(serverAddress, "host:devices", probeLimitMs);
}

void DeviceTracker::onTrackingEnded()
{
    const bool wasTracking = tracking;
    tracking = false;
    pollOnce = false;
    poll.stop();
    firstListingLimit.stop();
    devices.clear();
    // The next tracking may follow another server: its devices are long-listed again.
    longListed.clear();
    if (stopped) {
        return;
    }
    if (wasTracking) {
        emit trackingLost();
        // Whether the server went too is told by the next probe; this one asks at once, so that
        // a run that fails with the server learns why.
        causeProbe.ask(serverAddress, "host:version", probeLimitMs);
    }
    if (silentTracking) {
        retryLater(trackerTroubleText(TrackerTrouble::ServerSilent, serverAddress.where()));
        return;
    }
    trackErrors.append(trackProcess->readAllStandardError());
    // Errors cut at the limit are not read; the ending is told in general words.
    const QString errors = adbBytesToText(trackErrors.bytes());
    trackErrors.clear();
    const AdbFolderTrouble folderTrouble = adbFolderTrouble(errors);
    if (folderTrouble.isFound()) {
        // The server could not start; its whole start-up log buries the one line that matters.
        retryLater(adbFolderStatusDetail(folderTrouble));
        return;
    }
    QString reason = lastLine(errors);
    if (trackProcess->error() == QProcess::FailedToStart) {
        reason = trackProcess->errorString();
    }
    if (reason.isEmpty()) {
        reason = trackerTroubleText(TrackerTrouble::TrackingEnded, QString());
    }
    retryLater(reason);
}

void DeviceTracker::retryLater(const QString& reason)
{
    HeadsetStatus status;
    status.kind = HeadsetStatus::AdbNotWorking;
    status.detail = reason;
    publish(status, QString());
    if (stopped) {
        return;
    }
    retry.start(retryMs);
    retryMs = qMin(retryMs * 2, lastRetryMs);
}

void DeviceTracker::publish(const HeadsetStatus& status, const QString& model)
{
    // Killing the processes in stop() reports their ends, which are not news.
    if (stopped) {
        return;
    }
    if (published && status == current && model == currentModel) {
        return;
    }
    published = true;
    current = status;
    currentModel = model;
    emit statusChanged(current, currentModel);
}
