/*
 * Carries an install click through: it checks readiness, logs the start, looks the headset up,
 * starts adb's install and reports the verdict.
 */
#include "CVormixOculusQuest.h"
#include "adbsession.h"
#include "packageflow.h"

#include <QFileInfo>

void CVormixOculusQuest::on_installPushButton_clicked()
{
    runPackageFlow(&CVormixOculusQuest::installViewer);
}

void CVormixOculusQuest::installViewer()
{
    if (!checkReadyForPackageWork()) {
        return;
    }
    appendLog(LogLevel::Info, QStringLiteral("Installing package, please wait ..."));

    installPackage();
    reportPackageRun(PackageOperation::Install, QStringLiteral("Package installed successfully!"),
                     QStringLiteral("Error installing Package: "));
}

bool CVormixOculusQuest::installPackage()
{
    // The headset is looked up again: it may have changed since the click's checks.
    bool authorized = false;
    const QString serial = getDeviceID(authorized);
    // The look-up can end with the session closed; no install is started then.
    if (adbSession->isClosed()) {
        return false;
    }
    // An absolute path keeps the package findable whatever the working directory is.
    const QString apk = QFileInfo(apkPath).absoluteFilePath();

    return startPackageRun(installArguments(serial, apk));
}
