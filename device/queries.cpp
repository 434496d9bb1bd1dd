/*
 * Answers two questions about the headset, each with one adb command whose output is read as text.
 */
#include "CVormixOculusQuest.h"
#include "adbtext.h"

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
    // An empty result means the listing did not name the viewer.
    return listsViewerPackage(listing) ? QString::fromLatin1(viewerPackageName) : QString();
}
