#include "CVormixOculusQuest.h"
#include "adbmessages.h"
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
    const QString problem = adbRunProblem(adbSession->lastResult());
    if (!problem.isEmpty()) {
        appendLog(LogLevel::Error, adbNotWorkingLine(problem));
        return;
    }
    if (!installed) {
        appendLog(LogLevel::Info, QStringLiteral("Package is already uninstalled!"));
        return;
    }

    uninstallPackage();
    reportPackageRun(PackageOperation::Uninstall,
                     QStringLiteral("Package uninstalled successfully!"),
                     QStringLiteral("Error uninstalling Package: "), viewerDataLeft);
}

bool CVormixOculusQuest::uninstallPackage()
{
    bool authorized = false;
    const QString serial = getDeviceID(authorized);

    const QString answer = getExternalStorage();
    if (adbSession->isClosed()) {
        return false;
    }
    const QString storageProblem = adbRunProblem(adbSession->lastResult());
    const QString root = normalizedStorageRoot(answer);
    viewerDataLeft.clear();
    if (!storageProblem.isEmpty()) {
        viewerDataLeft =
            QStringLiteral("its storage folder could not be asked for (%1)").arg(storageProblem);
    } else if (answer.isEmpty()) {
        viewerDataLeft = QStringLiteral("the headset did not name its storage folder");
    } else if (!isAcceptedStorageRoot(root)) {
        viewerDataLeft = QStringLiteral("the headset named \"%1\" as its storage folder, which "
                                        "is not a plain folder")
                             .arg(cutForLog(answer));
    } else {
        // Paths that do not exist only make rm complain; the removal goes on regardless.
        QString output;
        QString errors;
        runAdbCommand(cleanupArguments(serial, root), output, errors, true, true);
        if (adbSession->isClosed()) {
            return false;
        }
        viewerDataLeft = cleanupProblem(adbSession->lastResult());
    }

    return startPackageRun(uninstallArguments(serial));
}
