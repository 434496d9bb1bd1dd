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
                    devices = readDeviceLines(adbBytesToText(listing));
                    emit devicesListed(devices);
                }
                applyListing();
            });
    retry.setSingleShot(true);
    connect(&retry, &QTimer::timeout, this, &DeviceTracker::probeServer);
    connect(&gate, &AdbServerGate::checked, this, &DeviceTracker::onChecked);
    connect(&causeProbe, &AdbServerProbe::finished, this, [this](AdbServerProbe::Outcome outcome) {
        if (!stopped && !tracking && outcome == AdbServerProbe::NoServer) {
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
    connect(&modelLimit, &QTimer::timeout, modelProcess, &QProcess::kill);

    connect(trackProcess, &QProcess::readyReadStandardOutput, this,
            &DeviceTracker::onTrackingOutput);
    connect(trackProcess, &QProcess::readyReadStandardError, this,
            [this] { trackErrors.append(trackProcess->readAllStandardError()); });
    connect(modelProcess, &QProcess::readyReadStandardOutput, this,
            [this] { modelOutput.append(modelProcess->readAllStandardOutput()); });
    connect(modelProcess, &QProcess::readyReadStandardError, this,
            [this] { modelProcess->readAllStandardError(); });
    connect(trackProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &DeviceTracker::onTrackingEnded);
    connect(trackProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            onTrackingEnded();
        }
    });

    connect(modelProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, [this] {
        modelLimit.stop();
        modelOutput.append(modelProcess->readAllStandardOutput());
        // A listing cut at the limit names no model.
        const QString longListing = adbBytesToText(modelOutput.bytes());
        knownModel = modelFromLongListing(longListing, modelPending);
        for (const DeviceLine& device : readDeviceLines(longListing)) {
            if (!device.usb.isEmpty()) {
                onUsb.insert(device.serial);
            }
        }
        modelOutput.clear();
        modelSerial = modelPending;
        modelPending.clear();
        if (trackProcess->state() == QProcess::NotRunning) {
            return; // the tracking ended meanwhile and said so
        }
        // The listing may have moved on meanwhile; the newest one is told.
        const HeadsetStatus status = classifyDevices(devicesWithKnownModel());
        publish(status, status.serial == modelSerial ? knownModel : QString());
    });
    connect(modelProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            modelLimit.stop();
            modelPending.clear();
            publish(classifyDevices(devicesWithKnownModel()), QString());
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
        startTracking();
        return;
    case AdbServerCheck::NoServer:
        if (!everTracked && check.address.isLocal()) {
            // Starting a server where none runs is what any adb command does.
            startTracking();
            return;
        }
        if (everTracked) {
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
        devices = readDeviceLines(adbBytesToText(payload));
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
    const HeadsetStatus status = classifyDevices(devicesWithKnownModel());
    if (status.kind != HeadsetStatus::Ready) {
        publish(status, QString());
        return;
    }
    if (status.serial == modelSerial) {
        publish(status, knownModel);
        return;
    }
    // The status waits the few milliseconds for the model, so that its line does not flicker.
    askModel(status.serial);
}

QList<DeviceLine> DeviceTracker::devicesWithKnownModel() const
{
    // The tracking names no models; the one asked for last stays with its serial, so that a
    // second device plugged in beside the headset still leaves the headset recognisable.
    QList<DeviceLine> named = devices;
    for (DeviceLine& device : named) {
        if (device.model.isEmpty() && device.serial == modelSerial) {
            device.model = knownModel;
        }
    }
    return named;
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

void DeviceTracker::askModel(const QString& serial)
{
    if (modelProcess->state() != QProcess::NotRunning) {
        modelPending = serial; // the running query's answer serves the newest serial too
        return;
    }
    modelPending = serial;
    modelOutput.clear();
    modelLimit.start();
    modelProcess->startTied(adb, AdbCommand::devicesLong());
}

void DeviceTracker::onTrackingEnded()
{
    const bool wasTracking = tracking;
    tracking = false;
    pollOnce = false;
    poll.stop();
    firstListingLimit.stop();
    devices.clear();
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
