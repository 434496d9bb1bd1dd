#include "CVormixOculusQuest.h"
#include "adbsession.h"
#include "adbtext.h"
#include "packageflow.h"

void CVormixOculusQuest::on_uninstallPushButton_clicked()
{
    runPackageFlow(&CVormixOculusQuest::uninstallViewer);
}

void CVormixOculusQuest::uninstallViewer()
{
    if (!checkReadyForPackageWork()) {
        return;
    }
    appendLog(LogLevel::Info, QStringLiteral("Uninstalling package, please wait ..."));
    const bool installed = !getInstalledPackageID().isEmpty();
    if (adbSession->isClosed()) {
        return;
    }
    if (!installed) {
        appendLog(LogLevel::Info, QStringLiteral("Package is already uninstalled!"));
        return;
    }

    uninstallPackage();
    reportPackageRun(QStringLiteral("Package uninstalled successfully!"),
                     QStringLiteral("Error uninstalling Package: "));
}

bool CVormixOculusQuest::uninstallPackage()
{
    bool authorized = false;
    const QString serial = getDeviceID(authorized);

    const QString root = getExternalStorage();
    if (adbSession->isClosed()) {
        return false;
    }
    if (isAcceptedStorageRoot(root)) {
        // Paths that do not exist only make rm complain; the removal goes on regardless.
        QString output;
        QString errors;
        runAdbCommand(cleanupArguments(serial, root), output, errors, true, true);
    }

    return startPackageRun(uninstallArguments(serial));
}
