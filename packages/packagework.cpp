#include "CVormixOculusQuest.h"
#include "adbsession.h"
#include "adbtext.h"
#include "packageflow.h"

#include <QFile>

void CVormixOculusQuest::runPackageFlow(Flow flow)
{
    // The wait of a running flow processes events, so a click can still arrive here; the one
    // process object is busy then.
    if (packageWorkRunning || adbSession->isClosed()) {
        return;
    }
    packageWorkRunning = true;
    // Disabling the focused button moves the focus away; a keyboard user gets it back after.
    QWidget* focused = focusWidget();
    ui.installPushButton->setEnabled(false);
    ui.uninstallPushButton->setEnabled(false);
    if (wakeUpRunning) {
        // The wake-up run holds the process object; the click goes on when it ends.
        pendingFlow = flow;
        pendingFocus = focused;
        return;
    }
    runFlowNow(flow, focused);
}

void CVormixOculusQuest::runFlowNow(Flow flow, QWidget* focused)
{
    (this->*flow)();

    ui.installPushButton->setEnabled(true);
    ui.uninstallPushButton->setEnabled(true);
    if (focused == ui.installPushButton || focused == ui.uninstallPushButton) {
        focused->setFocus();
    }
    packageWorkRunning = false;
}

bool CVormixOculusQuest::checkReadyForPackageWork()
{
    if (!QFile::exists(adbPath)) {
        appendLog(LogLevel::Error, QStringLiteral("Error: Cannot find adb"));
        return false;
    }
    if (!QFile::exists(apkPath)) {
        appendLog(LogLevel::Error, QStringLiteral("Error: Cannot find Vormix VR Viewer APK"));
        return false;
    }

    // No device line leaves the flag as it is, so that case is told by the empty serial.
    bool authorized = true;
    const QString serial = getDeviceID(authorized);
    const int deviceCount =
        parseDeviceListing(adbBytesToText(adbSession->lastResult().standardOutput)).deviceCount;
    if (adbSession->isClosed()) {
        return false;
    }
    if (deviceCount > 1) {
        appendLog(LogLevel::Error,
                  QStringLiteral("More than one device is connected! -> Please connect only the "
                                 "Oculus Quest headset and try again."));
        return false;
    }
    if (!authorized) {
        appendLog(LogLevel::Error,
                  QStringLiteral("Device is NOT Authorized! -> Please allow USB debugging on the "
                                 "Oculus Quest headset and try again."));
        return false;
    }
    if (serial.isEmpty()) {
        appendLog(LogLevel::Error,
                  QStringLiteral("Cannot find the Oculus Quest headset! -> Please make sure that "
                                 "it is connected and has USB debugging enabled."));
        return false;
    }
    return true;
}

bool CVormixOculusQuest::startPackageRun(const QStringList& arguments)
{
    // No time limit: a large package over a slow cable takes as long as it takes.
    return adbSession->start(adbPath, arguments, AdbSession::noTimeLimit);
}

void CVormixOculusQuest::reportPackageRun(const QString& successLine, const QString& failurePrefix)
{
    // The window stays live while adb works, and adb's output is drained as it comes.
    const AdbRunResult& run = adbSession->wait();
    if (adbSession->isClosed()) {
        return;
    }
    const QString failure = runFailureText(run);
    if (failure.isEmpty()) {
        appendLog(LogLevel::Info, successLine);
    } else {
        appendLog(LogLevel::Error, failurePrefix + failure);
    }
}
