#include "CVormixOculusQuest.h"
#include "packageflow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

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

    const QString failure = waitForPackageRun(installPackage());
    if (failure.isEmpty()) {
        appendLog(LogLevel::Info, QStringLiteral("Package installed successfully!"));
    } else {
        appendLog(LogLevel::Error, QStringLiteral("Error installing Package: ") + failure);
    }
}

bool CVormixOculusQuest::installPackage()
{
    // The headset is looked up again: it may have changed since the click's checks.
    bool authorized = false;
    const QString serial = getDeviceID(authorized);
    const QString apk = QFileInfo(apkPath).absoluteFilePath();

    adbProcess->start(adbPath, installArguments(serial, apk), QIODevice::ReadWrite);
    return adbProcess->waitForStarted(-1);
}
