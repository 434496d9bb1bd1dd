// The dialog's members of the device bridge: short wrappers around the adb session.

#include "CVormixOculusQuest.h"
#include "adbsession.h"
#include "adbtext.h"
#include "startup.h"

bool CVormixOculusQuest::runAdbCommand(QStringList arguments, QString& output, QString& errors,
                                       bool removeLineBreaks, bool waitForFinish)
{
    if (programFolderUnusable()) {
        return false;
    }
    if (!waitForFinish) {
        return adbSession->start(adbPath, arguments, AdbSession::noTimeLimit);
    }
    const AdbRunResult& run = adbSession->run(adbPath, arguments, adbSession->timeLimit());
    output = adbBytesToText(removeLineBreaks ? withoutLineBreaks(run.standardOutput)
                                             : run.standardOutput);
    errors = adbBytesToText(run.standardError);
    return run.started && !run.crashed && !run.timedOut && !run.aborted;
}

QString CVormixOculusQuest::getDeviceID(bool& authorized)
{
    QString output;
    QString errors;
    // Line breaks are kept: the listing is read line by line.
    runAdbCommand({QStringLiteral("devices")}, output, errors, false, true);

    const DeviceListing listing = parseDeviceListing(output);
    if (listing.deviceCount != 1) {
        // None: the caller's preset stands. Several: the caller tells the user to unplug the rest.
        return QString();
    }
    authorized = listing.state == QLatin1String("device");
    return authorized ? listing.serial : QString();
}

QString CVormixOculusQuest::getExternalStorage()
{
    QString root;
    QString errors;
    runAdbCommand(storageRootArguments(), root, errors, true, true);
    return root;
}

QString CVormixOculusQuest::getInstalledPackageID()
{
    QString listing;
    QString errors;
    runAdbCommand(packageListArguments(), listing, errors, false, true);
    return listsViewerPackage(listing) ? QString::fromLatin1(viewerPackageName) : QString();
}

void CVormixOculusQuest::wakeUpAdb()
{
    if (packageWorkRunning || adbSession->isRunning() || adbSession->isClosed() ||
        programFolderUnusable()) {
        // A click got there first; its own discovery wakes adb.
        return;
    }
    wakeUpRunning = true;
    bool authorized = false;
    getDeviceID(authorized);
    wakeUpRunning = false;

    if (pendingFlow && !adbSession->isClosed()) {
        const Flow flow = pendingFlow;
        pendingFlow = nullptr;
        runFlowNow(flow, pendingFocus);
    }
}
