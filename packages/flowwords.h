#pragma once

#include "apkmanifest.h"
#include "flowoutcome.h"
#include "packageoperation.h"

#include <QList>
#include <QString>
#include <optional>

// Every sentence of the install and removal flows that a user reads in the log.

// What adb's words about a failed install or removal mean and what to do, in the log's
// "... -> Please ..." style, to follow adb's own words; empty for words it does not know.
// cleanupRan: the removal deleted the viewer's data before adb was asked to remove it.
QString failureAdvice(const QString& adbWords, PackageOperation operation, bool cleanupRan);

// The cause that adb's words about a failed install or removal name, from the same codes as
// failureAdvice; None for words it does not know.
FlowFailure failureOfAdbWords(const QString& adbWords);

// A flow's failure in a word or two for a summary ("no space", "unplugged"); empty for Done.
QString failureWord(FlowOutcome outcome, FlowFailure cause);

// Enough of a serial to tell two headsets apart, too little to name one: "1WMHH812345678"
// reads "1WMH…78". A serial of six characters or fewer stays as it is.
QString shortenedSerial(const QString& serial);
// A headset as the log names it among several: "Quest 3 1WMH…78"; the shortened serial alone
// while its model is not known.
QString headsetName(const QString& model, const QString& serial);

// What a connection lost in the middle means, for words that do not say so themselves when the
// headset was seen going away during the run.
QString lostConnectionAdvice(PackageOperation operation, bool cleanupRan);

// The line's end when the headset went away and did not come back, so that adb was stopped.
QString headsetGoneText(PackageOperation operation, int graceSeconds, bool cleanupRan);

// The line's end when adb's server went away during the run: the server, not the headset.
QString serverStoppedText(PackageOperation operation, bool cleanupRan);

// The line's end when adb read nothing of the package for the given time before its end.
QString transferStalledText(int stallSeconds);
// Why such an install was stopped, for the run's own record.
QString transferStalledReason();

// The headset was not listed ready when its next run was due, so none was started (adb would wait
// for it for good). cleanupRan: the removal had deleted the viewer's data by then.
QString headsetAwayLine(PackageOperation operation, bool cleanupRan);

// The removal's clean-up run failed: the viewer is left installed.
QString cleanupFailedLine(const QString& problem);

// The run's own look-up found another headset, or none, than the click's checks did.
QString headsetChangedLine(PackageOperation operation);

// The start-up's and the flows' checks of the delivered folder.
QString programFolderLine();
QString cannotFindAdbLine();
QString cannotFindApkLine();

// The flow's steps and verdicts.
QString workingLine(PackageOperation operation);
QString successLine(PackageOperation operation);
QString failurePrefix(PackageOperation operation);
QString alreadyUninstalledLine();
// The removal's verdict when its clean-up deleted the viewer's data first.
QString uninstalledWithDataLine();

// What a click waits for in each short step, for the progress row.
QString stepLookingForHeadset();
QString stepAskingHeadset();
QString stepDeletingViewerData();

// Why the viewer's data stayed on the headset, and the note that tells it after the verdict.
QString storageNotAskedReason(const QString& problem);
QString storageNotNamedReason();
QString storageNotPlainReason(const QString& answer);
QString dataLeftNote(const QString& reason);

// The shipped package's manifest that could not be read, told once at the start.
QString unreadablePackageLine(ApkManifest::Read why);

// A version as a person reads it: its name and its code, whichever is known.
QString versionText(const QString& name, std::optional<qint64> code);

// The obstacles found before a byte of the package is sent; versions as versionText gives them.
QString newerInstalledLine(const QString& installed, const QString& shipped);
QString systemTooOldLine(int headsetSdk, int minSdk);
QString tooLittleSpaceLine(qint64 freeBytes, qint64 neededBytes);

// The install's verdict once the headset has been asked what it now lists.
QString installCheckedLine(const QString& listedVersion);
// The headset's viewer is byte for byte the package that would be sent.
QString alreadyHeldLine(const QString& version);
QString installNotCheckedLine();
QString installNotListedLine();
QString installOtherVersionLine(const QString& listed, const QString& sent);

// The package beside the program was replaced or changed between the checks and the transfer.
QString packageChangedLine();
QString packageKeepsChangingLine();

// Uninstall's question answered Cancel.
QString removalCancelledLine();
// Uninstall's question closed itself: the headset it named left, or another device joined it.
QString removalHeadsetLeftLine(const QString& serial);
QString removalHeadsetJoinedLine(const QString& serial);

// Runs on several headsets: a headset's wait for the transfers' turn (at most atOnce at a time),
// the click that tries the failed ones again, a click that finds none ready, and the summary
// ("Installed on 3 of 4 headsets. Not installed: Quest 3 2G0Y…8A (no space).") with each
// failure as its headset's name and its word.
QString transferTurnLine(int atOnce);
QString retryFailedLine(int headsets);
QString noReadyHeadsetsLine(PackageOperation operation);
struct FleetFailure
{
    QString name;
    QString word;
};
QString fleetSummaryLine(PackageOperation operation, int headsets,
                         const QList<FleetFailure>& failures);

// Another copy of the program (a window or a command-line run) holds the headset's claim.
QString headsetBusyLine(const QString& serial, qint64 otherProcessId);
