#include "devicetracker.h"

#include "adbcommands.h"
#include "adbtext.h"
#include "adbwire.h"
#include "adbwords.h"
#include "tiedchildprocess.h"

namespace {

constexpr int probeLimitMs = 3000;

// The last line adb wrote on its error stream, which names its trouble.
QString lastLine(const QByteArray& bytes)
{
    const QStringList lines = adbBytesToText(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

} // namespace

DeviceTracker::DeviceTracker(const QString& adbProgram, QObject* parent)
    : QObject(parent), adb(adbProgram), versionProcess(new TiedChildProcess(this)),
      trackProcess(new TiedChildProcess(this)), modelProcess(new TiedChildProcess(this))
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
                }
                applyListing();
            });
    retry.setSingleShot(true);
    connect(&retry, &QTimer::timeout, this, &DeviceTracker::probeServer);
    connect(&probe, &AdbServerProbe::finished, this, &DeviceTracker::onProbed);

    connect(versionProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this] {
                clientVersion =
                    adbClientVersion(adbBytesToText(versionProcess->readAllStandardOutput()));
                if (clientVersion < 0) {
                    retryLater(trackerTroubleText(TrackerTrouble::NoClientVersion,
                                                  AdbServerProbe::serverPort()));
                    return;
                }
                probeServer();
            });
    connect(versionProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            retryLater(versionProcess->errorString());
        }
    });

    connect(trackProcess, &QProcess::readyReadStandardOutput, this,
            &DeviceTracker::onTrackingOutput);
    connect(trackProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &DeviceTracker::onTrackingEnded);
    connect(trackProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            onTrackingEnded();
        }
    });

    connect(modelProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, [this] {
        const QString output = adbBytesToText(modelProcess->readAllStandardOutput());
        knownModel = modelFromLongListing(output, modelPending);
        modelSerial = modelPending;
        modelPending.clear();
        if (trackProcess->state() == QProcess::NotRunning) {
            return; // the tracking ended meanwhile and said so
        }
        // The listing may have moved on meanwhile; the newest one is told.
        const HeadsetStatus status = classifyDevices(devices);
        publish(status, status.serial == modelSerial ? knownModel : QString());
    });
    connect(modelProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            modelPending.clear();
            publish(classifyDevices(devices), QString());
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
    askClientVersion();
}

void DeviceTracker::stop()
{
    stopped = true;
    tracking = false;
    retry.stop();
    poll.stop();
    for (TiedChildProcess* process : {versionProcess, trackProcess, modelProcess}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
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
    QList<qint64> ids;
    for (const TiedChildProcess* process : {versionProcess, trackProcess, modelProcess}) {
        if (process->state() != QProcess::NotRunning) {
            ids.append(process->processId());
        }
    }
    return ids;
}

void DeviceTracker::askClientVersion()
{
    versionProcess->startTied(adb, AdbCommand::version());
}

void DeviceTracker::probeServer()
{
    if (stopped) {
        return;
    }
    if (clientVersion < 0) {
        askClientVersion();
        return;
    }
    probe.ask(AdbServerProbe::serverPort(), "host:version", probeLimitMs);
}

void DeviceTracker::onProbed(AdbServerProbe::Outcome outcome, const QByteArray& payload)
{
    if (stopped) {
        return;
    }
    const int serverVersion = serverVersionOf(payload);
    switch (outcome) {
    case AdbServerProbe::Answered:
        if (serverVersion < 0) {
            retryLater(trackerTroubleText(TrackerTrouble::ServerWithoutVersion,
                                          AdbServerProbe::serverPort()));
            return;
        }
        if (serverVersion != clientVersion) {
            retryLater(trackerTroubleText(TrackerTrouble::ForeignServer,
                                          AdbServerProbe::serverPort(), serverVersion));
            return;
        }
        startTracking();
        return;
    case AdbServerProbe::NoServer:
        if (!everTracked) {
            // Starting a server where none runs is what any adb command does.
            startTracking();
            return;
        }
        retryLater(trackerTroubleText(TrackerTrouble::ServerStopped, AdbServerProbe::serverPort()));
        return;
    case AdbServerProbe::NoAnswer:
        retryLater(trackerTroubleText(TrackerTrouble::ServerSilent, AdbServerProbe::serverPort()));
        return;
    }
}

void DeviceTracker::startTracking()
{
    everTracked = true;
    frames.clear();
    trackProcess->startTied(adb, AdbCommand::trackDevices());
}

void DeviceTracker::onTrackingOutput()
{
    frames += trackProcess->readAllStandardOutput();
    QByteArray payload;
    bool changed = false;
    TrackFrame taken;
    while ((taken = takeTrackFrame(frames, payload)) == TrackFrame::Taken) {
        devices = readDeviceLines(adbBytesToText(payload));
        changed = true;
    }
    if (taken == TrackFrame::Garbage) {
        // Its end is reported through finished(), which starts it again.
        trackProcess->kill();
        return;
    }
    if (!changed) {
        return;
    }
    tracking = true;
    ++listings;
    retryMs = firstRetryMs;
    applyListing();
}

void DeviceTracker::applyListing()
{
    if (!devices.isEmpty() && !poll.isActive() && !stateQuery.isProbing()) {
        poll.start();
    }
    const HeadsetStatus status = classifyDevices(devices);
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

void DeviceTracker::pollStates()
{
    if (stopped || !tracking) {
        return;
    }
    listingsAtPoll = listings;
    stateQuery.ask(AdbServerProbe::serverPort(), "host:devices", probeLimitMs);
}

void DeviceTracker::askModel(const QString& serial)
{
    if (modelProcess->state() != QProcess::NotRunning) {
        modelPending = serial; // the running query's answer serves the newest serial too
        return;
    }
    modelPending = serial;
    modelProcess->startTied(adb, AdbCommand::devicesLong());
}

void DeviceTracker::onTrackingEnded()
{
    tracking = false;
    poll.stop();
    devices.clear();
    if (stopped) {
        return;
    }
    QString reason = lastLine(trackProcess->readAllStandardError());
    if (trackProcess->error() == QProcess::FailedToStart) {
        reason = trackProcess->errorString();
    }
    if (reason.isEmpty()) {
        reason = trackerTroubleText(TrackerTrouble::TrackingEnded, AdbServerProbe::serverPort());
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
