#include "CVormixOculusQuest.h"
#include "packageflow.h"

#include <QCoreApplication>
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
    // Shows the line before the next discovery blocks the window.
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    reportPackageRun(installPackage(), QStringLiteral("Package installed successfully!"),
                     QStringLiteral("Error installing Package: "));
}

bool CVormixOculusQuest::installPackage()
{
    // The headset is looked up again: it may have changed since the click's checks.
    bool authorized = false;
    const QString serial = getDeviceID(authorized);
    const QString apk = QFileInfo(apkPath).absoluteFilePath();

    return startPackageRun(installArguments(serial, apk));
}
