#include "flowwords.h"

#include <QRegularExpression>

namespace {

struct Advice
{
    const char* code;
    const char* text;
};

// The codes that users meet, from the headset's package manager.
const Advice adviceByCode[] = {
    {"INSTALL_FAILED_UPDATE_INCOMPATIBLE",
     "A copy of the viewer signed differently is installed on the headset. Please click "
     "Uninstall first, which also deletes the viewer's data on the headset, then Install again."},
    {"INSTALL_FAILED_VERSION_DOWNGRADE",
     "A newer version of the viewer is installed on the headset. Please keep it, or click "
     "Uninstall first and then Install."},
    {"INSTALL_FAILED_OLDER_SDK",
     "The headset's system software is too old for the viewer. Please update the headset's "
     "software and try again."},
    {"INSTALL_FAILED_INSUFFICIENT_STORAGE",
     "The headset has not enough free space. Please free some space on the headset and try "
     "again."},
    {"INSTALL_PARSE_FAILED_NOT_APK",
     "The viewer package beside the program is damaged. Please install the program again."},
    {"INSTALL_FAILED_INVALID_APK",
     "The viewer package beside the program is damaged. Please install the program again."},
    {"INSTALL_FAILED_NO_MATCHING_ABIS",
     "The viewer package holds no code for the headset's processor. Please install the "
     "program's version made for the Oculus Quest."},
    {"INSTALL_FAILED_USER_RESTRICTED",
     "The headset does not let this user install apps over USB. Please allow it in the "
     "headset's settings and try again."},
    {"INSTALL_FAILED_ABORTED",
     "The installation was cancelled on the headset. Please try again and accept any prompt "
     "inside the headset."},
    {"DELETE_FAILED_INTERNAL_ERROR",
     "The headset could not remove the viewer; it may not be installed for this user. Please "
     "restart the headset and click Uninstall again."},
};

// Words that adb uses when the headset went away in the middle.
bool tellsOfLostConnection(const QString& words)
{
    static const QRegularExpression lost(
        QStringLiteral("device offline|device (?:'[^']*' )?not found|error: closed|"
                       "failed to install [^\\n]*: *$"),
        QRegularExpression::MultilineOption);
    return lost.match(words).hasMatch();
}

QString withDataNote(QString text, PackageOperation operation, bool cleanupRan)
{
    if (operation == PackageOperation::Uninstall && cleanupRan) {
        text.prepend(QStringLiteral("The viewer's data on the headset was already deleted by the "
                                    "clean-up. "));
    }
    return text;
}

} // namespace

QString failureAdvice(const QString& adbWords, PackageOperation operation, bool cleanupRan)
{
    static const QRegularExpression codePattern(
        QStringLiteral("\\b(?:INSTALL_[A-Z_]+|DELETE_FAILED_[A-Z_]+)\\b"));
    QString text;
    auto codes = codePattern.globalMatch(adbWords);
    while (text.isEmpty() && codes.hasNext()) {
        const QString code = codes.next().captured();
        for (const Advice& advice : adviceByCode) {
            if (code == QLatin1String(advice.code)) {
                text = QString::fromLatin1(advice.text);
                break;
            }
        }
    }
    if (text.isEmpty()) {
        return tellsOfLostConnection(adbWords) ? lostConnectionAdvice(operation, cleanupRan)
                                               : QString();
    }
    return withDataNote(text, operation, cleanupRan);
}

QString lostConnectionAdvice(PackageOperation operation, bool cleanupRan)
{
    return withDataNote(operation == PackageOperation::Install
                            ? QStringLiteral("The headset was disconnected: the cable or the "
                                             "headset went away, and nothing was installed. "
                                             "Please connect the headset and try again.")
                            : QStringLiteral("The headset was disconnected: the cable or the "
                                             "headset went away, and the viewer may still be "
                                             "installed. Please connect the headset and try "
                                             "again."),
                        operation, cleanupRan);
}

QString headsetGoneText(PackageOperation operation, int graceSeconds, bool cleanupRan)
{
    const QString what = operation == PackageOperation::Install
                             ? QStringLiteral("the installation did not finish")
                             : QStringLiteral("the viewer may still be installed");
    return QStringLiteral("the headset was disconnected and did not come back within %1 s, so "
                          "adb was stopped; %2. -> ")
               .arg(graceSeconds)
               .arg(what) +
           withDataNote(QStringLiteral("Please connect the headset and click %1 again.")
                            .arg(operation == PackageOperation::Install ? "Install" : "Uninstall"),
                        operation, cleanupRan);
}

QString serverStoppedText(PackageOperation operation, bool cleanupRan)
{
    const QString what = operation == PackageOperation::Install
                             ? QStringLiteral("the installation did not finish")
                             : QStringLiteral("the viewer may still be installed");
    return QStringLiteral("adb's server stopped during the run (the headset stayed connected); "
                          "%1. -> ")
               .arg(what) +
           withDataNote(QStringLiteral("Please click %1 again: it starts adb's server anew.")
                            .arg(operation == PackageOperation::Install ? "Install" : "Uninstall"),
                        operation, cleanupRan);
}

QString transferStalledText(int stallSeconds)
{
    return QStringLiteral("adb read nothing more of the package for %1 s before its end, so it "
                          "was stopped; the installation did not finish. -> Please check that "
                          "the viewer package beside the program is complete (install the "
                          "program again if it is not), then click Install again.")
        .arg(stallSeconds);
}

QString transferStalledReason()
{
    return QStringLiteral("adb read nothing more of the package");
}

QString headsetChangedLine(PackageOperation operation)
{
    return QStringLiteral("Error: The headset changed after the checks, so nothing was %1! -> "
                          "Please connect only the Oculus Quest headset, wait until it is "
                          "ready, and click %2 again.")
        .arg(operation == PackageOperation::Install ? "installed" : "removed",
             operation == PackageOperation::Install ? "Install" : "Uninstall");
}

QString programFolderLine()
{
    return QStringLiteral("Error: Cannot enter the program's own folder, so adb is not run! -> "
                          "Please move the program's folder to a shorter path whose names are "
                          "plain letters and digits, and start it again.");
}

QString cannotFindAdbLine()
{
    return QStringLiteral("Error: Cannot find adb");
}

QString cannotFindApkLine()
{
    return QStringLiteral("Error: Cannot find Vormix VR Viewer APK");
}

QString workingLine(PackageOperation operation)
{
    return operation == PackageOperation::Install
               ? QStringLiteral("Installing package, please wait ...")
               : QStringLiteral("Uninstalling package, please wait ...");
}

QString successLine(PackageOperation operation)
{
    return operation == PackageOperation::Install
               ? QStringLiteral("Package installed successfully!")
               : QStringLiteral("Package uninstalled successfully!");
}

QString failurePrefix(PackageOperation operation)
{
    return operation == PackageOperation::Install ? QStringLiteral("Error installing Package: ")
                                                  : QStringLiteral("Error uninstalling Package: ");
}

QString alreadyUninstalledLine()
{
    return QStringLiteral("Package is already uninstalled!");
}

QString storageNotAskedReason(const QString& problem)
{
    return QStringLiteral("its storage folder could not be asked for (%1)").arg(problem);
}

QString storageNotNamedReason()
{
    return QStringLiteral("the headset did not name its storage folder");
}

QString storageNotPlainReason(const QString& answer)
{
    return QStringLiteral("the headset named \"%1\" as its storage folder, which is not a plain "
                          "folder")
        .arg(answer);
}

QString dataLeftNote(const QString& reason)
{
    return QStringLiteral(" The viewer's data was left on the headset: %1.").arg(reason);
}

QString stepLookingForHeadset()
{
    return QStringLiteral("Looking for the headset ...");
}

QString stepAskingHeadset()
{
    return QStringLiteral("Asking the headset ...");
}

QString stepDeletingViewerData()
{
    return QStringLiteral("Deleting the viewer's data on the headset ...");
}
