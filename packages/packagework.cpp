#include "CVormixOculusQuest.h"
#include "packageflow.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

namespace {

constexpr int pollIntervalMs = 500;

} // namespace

void CVormixOculusQuest::runPackageFlow(void (CVormixOculusQuest::*flow)())
{
    // The wait of a running flow processes events, so a click can still arrive here; the one
    // process object is busy then.
    if (packageWorkRunning) {
        return;
    }
    packageWorkRunning = true;
    // Disabling the focused button moves the focus away; a keyboard user gets it back after.
    QWidget* focused = focusWidget();
    ui.installPushButton->setEnabled(false);
    ui.uninstallPushButton->setEnabled(false);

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
    int deviceCount = 0;
    const QString serial = getDeviceID(authorized, deviceCount);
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
    adbProcess->start(adbPath, arguments, QIODevice::ReadWrite);
    return adbProcess->waitForStarted(-1);
}

void CVormixOculusQuest::reportPackageRun(bool started, const QString& successLine,
                                          const QString& failurePrefix)
{
    // Keeps the window alive while adb works; a verdict has no time limit. Waiting on the
    // process rather than sleeping drains adb's output as it comes, so a talkative adb never
    // stalls on a full pipe, and its end is seen at once instead of at the next poll.
    while (adbProcess->state() == QProcess::Running) {
        adbProcess->waitForFinished(pollIntervalMs);
        QCoreApplication::processEvents();
    }

    AdbRunResult run;
    run.started = started;
    run.crashed = adbProcess->exitStatus() == QProcess::CrashExit;
    run.exitCode = adbProcess->exitCode();
    run.standardOutput = adbProcess->readAllStandardOutput();
    run.standardError = adbProcess->readAllStandardError();

    const QString failure = runFailureText(run);
    if (failure.isEmpty()) {
        appendLog(LogLevel::Info, successLine);
    } else {
        appendLog(LogLevel::Error, failurePrefix + failure);
    }
}
