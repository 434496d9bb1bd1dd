// The headset's status line, the long runs' progress, and the stop of a run whose headset went
// away. None of it writes to the log: the log keeps its lines for what the clicks do.

#include "CVormixOculusQuest.h"
#include "adbsession.h"
#include "devicetracker.h"
#include "runprogress.h"

#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const char* bulletColour(HeadsetStatus::Kind kind)
{
    switch (kind) {
    case HeadsetStatus::Ready:
        return "#6cc070";
    case HeadsetStatus::NoHeadset:
    case HeadsetStatus::WaitingForAuthorisation:
        return "#e2b639";
    default:
        return "#ff7043";
    }
}

} // namespace

void CVormixOculusQuest::prepareLiveStatus()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("liveStatusPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 12, 20, 0);
    column->setSpacing(6);
    headsetStatusLabel = new QLabel(panel);
    headsetStatusLabel->setObjectName(QStringLiteral("headsetStatusLabel"));
    headsetStatusLabel->setStyleSheet(QStringLiteral("color: #cccccc;"));
    headsetStatusLabel->setTextFormat(Qt::RichText);
    headsetStatusLabel->setAlignment(Qt::AlignCenter);
    headsetStatusLabel->setWordWrap(true);
    runProgress = new CRunProgress(panel);
    column->addWidget(headsetStatusLabel);
    column->addWidget(runProgress);
    // Right under the buttons; the form's own widgets stay as they are.
    ui.verticalLayout->insertWidget(ui.verticalLayout->indexOf(ui.horizontalLayout_2) + 1, panel);

    deviceTracker = new DeviceTracker(adbPath, this);
    connect(deviceTracker, &DeviceTracker::statusChanged, this,
            &CVormixOculusQuest::showHeadsetStatus);
    headsetStatusLabel->setText(QStringLiteral("Looking for the headset ..."));
    // After the first adb run the server is up, so the tracker does not race it to start one.
    connect(adbSession, &AdbSession::runEnded, deviceTracker, &DeviceTracker::start);

    headsetGoneTimer.setSingleShot(true);
    headsetGoneTimer.setInterval(headsetGoneGraceMs);
    connect(&headsetGoneTimer, &QTimer::timeout, this, [this] {
        headsetGone = true;
        adbSession->abort(QStringLiteral("the headset was disconnected"));
    });
    connect(deviceTracker, &DeviceTracker::statusChanged, this,
            &CVormixOculusQuest::checkRunHeadset);
}

void CVormixOculusQuest::showHeadsetStatus(const HeadsetStatus& status, const QString& model)
{
    headsetStatusLabel->setText(QStringLiteral("<span style=\"color:%1\">&#9679;</span>&nbsp;%2")
                                    .arg(QLatin1String(bulletColour(status.kind)),
                                         headsetStatusText(status, model).toHtmlEscaped()));
}

void CVormixOculusQuest::beginRunWatch(PackageOperation operation)
{
    headsetGone = false;
    headsetLeftDuringRun = false;
    // The run names its headset after "-s".
    const QStringList arguments = adbSession->lastResult().arguments;
    const int selector = arguments.indexOf(QStringLiteral("-s"));
    runSerial = selector >= 0 ? arguments.value(selector + 1) : QString();
    watchingRun = adbSession->isRunning();
    if (!watchingRun) {
        return;
    }
    if (operation == PackageOperation::Install) {
        runProgress->beginInstall(adbSession->processId(), QFileInfo(apkPath).absoluteFilePath());
    } else {
        runProgress->beginRemoval();
    }
    checkRunHeadset();
}

void CVormixOculusQuest::checkRunHeadset()
{
    if (!watchingRun || runSerial.isEmpty() || !deviceTracker->isTracking()) {
        return;
    }
    const bool present = deviceTracker->stateOf(runSerial) == QLatin1String("device");
    if (present) {
        headsetGoneTimer.stop();
        return;
    }
    headsetLeftDuringRun = true;
    if (!headsetGoneTimer.isActive()) {
        headsetGoneTimer.start();
    }
}

void CVormixOculusQuest::endRunWatch()
{
    watchingRun = false;
    headsetGoneTimer.stop();
    runProgress->finish();
}
