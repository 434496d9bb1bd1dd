#include "CVormixOculusQuest.h"
#include "adbmessages.h"
#include "adbsession.h"
#include "adbtext.h"
#include "packageflow.h"
#include "startup.h"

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
    if (programFolderUnusable()) {
        appendLog(LogLevel::Error, programFolderLine());
        return false;
    }
    if (!QFile::exists(adbPath)) {
        appendLog(LogLevel::Error, QStringLiteral("Error: Cannot find adb"));
        return false;
    }
    if (!QFile::exists(apkPath)) {
        appendLog(LogLevel::Error, QStringLiteral("Error: Cannot find Vormix VR Viewer APK"));
        return false;
    }

    // No device line leaves the flag as it is, so that case is told by the listing below.
    bool authorized = true;
    getDeviceID(authorized);
    if (adbSession->isClosed()) {
        return false;
    }
    const AdbRunResult& run = adbSession->lastResult();
    const QString problem =
        deviceProblemLine(run, parseDeviceListing(adbBytesToText(run.standardOutput)));
    if (!problem.isEmpty()) {
        appendLog(LogLevel::Error, problem);
        return false;
    }
    return true;
}

bool CVormixOculusQuest::startPackageRun(const QStringList& arguments)
{
    if (programFolderUnusable()) {
        return false;
    }
    // No time limit: a large package over a slow cable takes as long as it takes.
    return adbSession->start(adbPath, arguments, AdbSession::noTimeLimit);
}

void CVormixOculusQuest::reportPackageRun(PackageOperation operation, const QString& successLine,
                                          const QString& failurePrefix, const QString& dataLeft)
{
    // The window stays live while adb works, and adb's output is drained as it comes.
    beginRunWatch(operation);
    const AdbRunResult& run = adbSession->wait();
    endRunWatch();
    if (adbSession->isClosed()) {
        return;
    }
    const QString failure = runFailureText(run);
    const QString note =
        dataLeft.isEmpty()
            ? QString()
            : QStringLiteral(" The viewer's data was left on the headset: %1.").arg(dataLeft);
    if (failure.isEmpty()) {
        appendLog(note.isEmpty() ? LogLevel::Info : LogLevel::Error, successLine + note);
        return;
    }
    const bool cleanupRan = operation == PackageOperation::Uninstall && dataLeft.isEmpty();
    if (headsetGone) {
        appendLog(LogLevel::Error,
                  failurePrefix +
                      headsetGoneText(operation, headsetGoneGraceMs / 1000, cleanupRan) + note);
        return;
    }
    QString advice = failureAdvice(failure, operation, cleanupRan);
    if (advice.isEmpty() && headsetLeftDuringRun) {
        advice = lostConnectionAdvice(operation, cleanupRan);
    }
    appendLog(LogLevel::Error,
              failurePrefix + cutForLog(failure) +
                  (advice.isEmpty() ? QString() : QStringLiteral(" -> ") + advice) + note);
}
