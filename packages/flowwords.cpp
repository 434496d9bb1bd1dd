/*
 * Builds the English words that an install or a removal shows. Words from adb go through
 * knownCode, which looks for a package manager code in one table; the row found gives
 * failureAdvice its sentence and failureOfAdbWords its cause, and when no code is known both look
 * for signs of a lost connection instead. failureWord shrinks a cause or an outcome to a few
 * words, short enough for the brackets in fleetSummaryLine. The other functions put their
 * arguments into fixed sentences, many of which tell what happened before "-> " and what to do
 * after it. Nothing is kept between calls except constants, so the functions can be called in any
 * order.
 */
#include "flowwords.h"

#include "outsidetext.h"

#include <QRegularExpression>

namespace {

// One row ties a code to both of its uses, so that the advice and the short failure word cannot
// drift apart.
struct Advice
{
    // Compared whole and with its case by knownCode, so it must be spelled exactly as adb prints
    // it. If two rows had the same code, the first would win.
    const char* code;
    // None is allowed, as for DELETE_FAILED_INTERNAL_ERROR: the row still gives advice, while
    // failureWord falls back to the flow's outcome.
    FlowFailure cause;
    // Must not be empty, since failureAdvice takes an empty text for an unknown code. It is read
    // as Latin-1, so a character outside that set would come out garbled.
    const char* text;
};

// The codes that users meet, from the headset's package manager.
const Advice adviceByCode[] = {
    {"INSTALL_FAILED_UPDATE_INCOMPATIBLE", FlowFailure::SignedDifferently,
     "A copy of the viewer signed differently is installed on the headset. Please click "
     "Uninstall first, which also deletes the viewer's data on the headset, then Install again."},
    {"INSTALL_FAILED_VERSION_DOWNGRADE", FlowFailure::NewerViewer,
     "A newer version of the viewer is installed on the headset. Please keep it, or click "
     "Uninstall first and then Install."},
    {"INSTALL_FAILED_OLDER_SDK", FlowFailure::SystemTooOld,
     "The headset's system software is too old for the viewer. Please update the headset's "
     "software and try again."},
    {"INSTALL_FAILED_INSUFFICIENT_STORAGE", FlowFailure::NoSpace,
     "The headset has not enough free space. Please free some space on the headset and try "
     "again."},
    {"INSTALL_PARSE_FAILED_NOT_APK", FlowFailure::DamagedPackage,
     "The viewer package beside the program is damaged. Please install the program again."},
    {"INSTALL_FAILED_INVALID_APK", FlowFailure::DamagedPackage,
     "The viewer package beside the program is damaged. Please install the program again."},
    {"INSTALL_FAILED_NO_MATCHING_ABIS", FlowFailure::WrongProcessor,
     "The viewer package holds no code for the headset's processor. Please install the "
     "program's version made for the Oculus Quest."},
    {"INSTALL_FAILED_USER_RESTRICTED", FlowFailure::NotAllowed,
     "The headset does not let this user install apps over USB. Please allow it in the "
     "headset's settings and try again."},
    {"INSTALL_FAILED_ABORTED", FlowFailure::CancelledOnHeadset,
     "The installation was cancelled on the headset. Please try again and accept any prompt "
     "inside the headset."},
    {"DELETE_FAILED_INTERNAL_ERROR", FlowFailure::None,
     "The headset could not remove the viewer; it may not be installed for this user. Please "
     "restart the headset and click Uninstall again."},
};

// Words that adb uses when the headset went away in the middle.
bool tellsOfLostConnection(const QString& words)
{
    // The last alternative catches an install message that ends at its colon with no reason given:
    // "failed to install viewer.apk: " matches, while "failed to install viewer.apk: Failure
    // [INSTALL_FAILED_ABORTED]" does not. The multiline option lets $ match at the end of each
    // line; without it, such a message followed by further output would be missed.
    static const QRegularExpression lost(
        QStringLiteral("device offline|device (?:'[^']*' )?not found|error: closed|"
                       "failed to install [^\\n]*: *$"),
        QRegularExpression::MultilineOption);
    return lost.match(words).hasMatch();
}

// Puts the note about deleted data before the advice, and only for a removal whose clean-up ran;
// an install gets its text back unchanged. Apply it once per message, because a second call would
// put the note in twice.
QString withDataNote(QString text, PackageOperation operation, bool cleanupRan)
{
    if (operation == PackageOperation::Uninstall && cleanupRan) {
        text.prepend(QStringLiteral("The viewer's data on the headset was already deleted by the "
                                    "clean-up. "));
    }
    return text;
}

// The first code in adb's words that the table knows.
const Advice* knownCode(const QString& adbWords)
{
    // Takes in the INSTALL_FAILED_ and INSTALL_PARSE_FAILED_ families as well as DELETE_FAILED_.
    // The word boundaries make a code count only as a whole word, so one that runs on into digits
    // or lower-case letters is not cut short and mistaken for a known one.
    static const QRegularExpression codePattern(
        QStringLiteral("\\b(?:INSTALL_[A-Z_]+|DELETE_FAILED_[A-Z_]+)\\b"));
    auto codes = codePattern.globalMatch(adbWords);
    // The outer loop follows adb's words and the inner one the table, so the order in the output
    // decides, not the order of rows. A code without a row is passed over: if an unknown code
    // comes first and INSTALL_FAILED_ABORTED after it, the latter is returned.
    while (codes.hasNext()) {
        const QString code = codes.next().captured();
        for (const Advice& advice : adviceByCode) {
            if (code == QLatin1String(advice.code)) {
                // Points into the constant table, so the pointer stays valid for the whole run and
                // nobody has to free it.
                return &advice;
            }
        }
    }
    return nullptr;
}

} // namespace

// Returns an empty string when the words hold neither a known code nor a sign of a lost
// connection; the caller then has no advice to show.
QString failureAdvice(const QString& adbWords, PackageOperation operation, bool cleanupRan)
{
    const Advice* advice = knownCode(adbWords);
    const QString text = advice ? QString::fromLatin1(advice->text) : QString();
    if (text.isEmpty()) {
        // lostConnectionAdvice adds the data note itself, so its result is returned as it is and
        // does not pass through withDataNote below.
        return tellsOfLostConnection(adbWords) ? lostConnectionAdvice(operation, cleanupRan)
                                               : QString();
    }
    return withDataNote(text, operation, cleanupRan);
}

// Asks in the same order as failureAdvice, the code first and the connection second, so that cause
// and advice speak of the same failure. A known code ends the search even when its cause is None:
// with DELETE_FAILED_INTERNAL_ERROR, words about a lost connection are no longer looked at.
FlowFailure failureOfAdbWords(const QString& adbWords)
{
    if (const Advice* advice = knownCode(adbWords)) {
        return advice->cause;
    }
    return tellsOfLostConnection(adbWords) ? FlowFailure::Unplugged : FlowFailure::None;
}

// The cause goes before the outcome because it says more: Failed with NoSpace gives "no space",
// Failed with None gives "failed". A cause also counts when the outcome is Done, so Done with
// DataLeft gives "data left", and only Done without a cause gives an empty string.
QString failureWord(FlowOutcome outcome, FlowFailure cause)
{
    switch (cause) {
    case FlowFailure::None:
        break;
    case FlowFailure::NotReady:
        return QStringLiteral("not ready");
    case FlowFailure::Unplugged:
        return QStringLiteral("unplugged");
    case FlowFailure::NoPackage:
        return QStringLiteral("no package");
    case FlowFailure::NewerViewer:
        return QStringLiteral("newer viewer there");
    case FlowFailure::SystemTooOld:
        return QStringLiteral("system too old");
    case FlowFailure::NoSpace:
        return QStringLiteral("no space");
    case FlowFailure::PackageChanging:
        return QStringLiteral("package changing");
    case FlowFailure::SignedDifferently:
        return QStringLiteral("signed differently");
    case FlowFailure::DamagedPackage:
        return QStringLiteral("damaged package");
    case FlowFailure::WrongProcessor:
        return QStringLiteral("wrong processor");
    case FlowFailure::NotAllowed:
        return QStringLiteral("not allowed");
    case FlowFailure::CancelledOnHeadset:
        return QStringLiteral("cancelled on the headset");
    case FlowFailure::Stalled:
        return QStringLiteral("transfer stalled");
    case FlowFailure::AdbStopped:
        return QStringLiteral("adb stopped");
    case FlowFailure::NotListed:
        return QStringLiteral("not listed after install");
    case FlowFailure::OtherVersion:
        return QStringLiteral("other version listed");
    case FlowFailure::CleanupFailed:
        return QStringLiteral("clean-up failed");
    case FlowFailure::DataLeft:
        return QStringLiteral("data left");
    }
    // Reached when the cause is None. Neither switch has a default label, which lets a compiler
    // warn about an enumerator that was added without a word here.
    switch (outcome) {
    case FlowOutcome::Done:
        return QString();
    case FlowOutcome::Failed:
        return QStringLiteral("failed");
    case FlowOutcome::Cancelled:
        return QStringLiteral("cancelled");
    case FlowOutcome::NoReadyHeadset:
        return QStringLiteral("unplugged");
    case FlowOutcome::AdbUnusable:
        return QStringLiteral("adb not working");
    case FlowOutcome::Refused:
        return QStringLiteral("refused");
    case FlowOutcome::HeadsetBusy:
        return QStringLiteral("busy in another copy");
    }
    // Taken only when the outcome's value is none of the enumerators above, so that even then a
    // failure gets a word.
    return QStringLiteral("failed");
}

QString shortenedSerial(const QString& serial)
{
    // A serial this short names nothing, and replacing it would garble ordinary words.
    if (serial.size() <= 6) {
        return serial;
    }
    // Keeps four characters at the front and two at the end: "ABCDEFGHIJ" becomes "ABCD…IJ". Two
    // serials that agree in these six places look the same afterwards, so the result is for
    // reading and not for telling headsets apart in code.
    return serial.left(4) + QChar(0x2026) + serial.right(2);
}

// Without a model the shortened serial stands alone, with no leading space. With the model "Quest
// 2" and the serial "ABCDEFGHIJ" the name is "Quest 2 ABCD…IJ".
QString headsetName(const QString& model, const QString& serial)
{
    return model.isEmpty() ? shortenedSerial(serial)
                           : model + QLatin1Char(' ') + shortenedSerial(serial);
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

// For a run that had already begun and was stopped, whereas headsetAwayLine is for one where adb
// was not started. The text starts in lower case and has no failurePrefix, so the caller decides
// what goes in front.
QString headsetGoneText(PackageOperation operation, int graceSeconds, bool cleanupRan)
{
    const QString what = operation == PackageOperation::Install
                             ? QStringLiteral("the installation did not finish")
                             : QStringLiteral("the viewer may still be installed");
    // Each arg call belongs to the literal it follows, since member calls bind tighter than +;
    // that is why the second literal can use %1 again. Only the advice goes through withDataNote,
    // so after a clean-up the note stands right behind "-> " and before "Please connect the
    // headset".
    return QStringLiteral("the headset was disconnected and did not come back within %1 s, so "
                          "adb was stopped; %2. -> ")
               .arg(graceSeconds)
               .arg(what) +
           withDataNote(QStringLiteral("Please connect the headset and click %1 again.")
                            .arg(operation == PackageOperation::Install ? "Install" : "Uninstall"),
                        operation, cleanupRan);
}

// Built like headsetGoneText, but it says that the headset stayed connected, so the advice is only
// to click again and not to look at the cable.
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

QString headsetAwayLine(PackageOperation operation, bool cleanupRan)
{
    const bool install = operation == PackageOperation::Install;
    // An install ignores cleanupRan. For a removal the clean-up's effect is part of this sentence,
    // which is why withDataNote is not used here: the data would be mentioned twice.
    const QString what = install ? QStringLiteral("nothing was installed")
                         : cleanupRan
                             ? QStringLiteral("the viewer's data on the headset was deleted by "
                                              "the clean-up, but the viewer is still installed")
                             : QStringLiteral("nothing was removed");
    return failurePrefix(operation) +
           QStringLiteral("the headset is no longer connected, so adb was not started and %1. -> "
                          "Please connect the headset, wait until it is ready, and click %2 "
                          "again.")
               .arg(what, install ? QStringLiteral("Install") : QStringLiteral("Uninstall"));
}

// Speaks of removal only. It says that some data may be gone, because a clean-up that failed may
// have deleted part of it before it stopped.
QString cleanupFailedLine(const QString& problem)
{
    return failurePrefix(PackageOperation::Uninstall) +
           QStringLiteral("the clean-up of the viewer's data failed (%1), so the viewer was not "
                          "removed; some of its data may be gone. -> Please connect the headset, "
                          "wait until it is ready, and click Uninstall again.")
               .arg(problem);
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

// Also the opening of uninstalledWithDataLine, installCheckedLine and installNotCheckedLine, so a
// change of wording shows in those too. It ends without a space, and what they append brings its
// own.
QString successLine(PackageOperation operation)
{
    return operation == PackageOperation::Install
               ? QStringLiteral("Package installed successfully!")
               : QStringLiteral("Package uninstalled successfully!");
}

// Ends in a colon and a space, and the lines built on it go on in lower case. Keep both when
// rewording.
QString failurePrefix(PackageOperation operation)
{
    return operation == PackageOperation::Install ? QStringLiteral("Error installing Package: ")
                                                  : QStringLiteral("Error uninstalling Package: ");
}

QString uninstalledWithDataLine()
{
    return successLine(PackageOperation::Uninstall) +
           QStringLiteral(" The viewer's data on the headset was deleted with it.");
}

QString alreadyHeldLine(const QString& version)
{
    return QStringLiteral("The headset already holds this very package (Vormix VR Viewer %1), so "
                          "nothing was sent.")
        .arg(version);
}

QString alreadyUninstalledLine()
{
    return QStringLiteral("Package is already uninstalled!");
}

// This reason and the two after it have no capital and no full stop, so that they fit into
// dataLeftNote, which ends the sentence itself.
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

// Starts with a space because it is meant to be appended to another sentence.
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

namespace {

// Free space rounded down and needs rounded up, so that neither looks better than it is.
QString mebibytes(qint64 bytes, bool roundUp)
{
    const qint64 mib = 1024 * 1024;
    // Adding one byte less than a MiB before the whole-number division rounds up, and an exact
    // multiple stays as it is. For 100 MiB and one byte the result is 101 when rounding up and 100
    // otherwise. This holds for sizes of zero or more.
    return QString::number((bytes + (roundUp ? mib - 1 : 0)) / mib);
}

// Starts in lower case and without a space, as it follows a colon in one line and a semicolon in
// the other.
const char whereToFind[] = "find it in the headset's library under Unknown Sources.";

} // namespace

// Covers all four cases: "1.4 (version code 14)" with both, "1.4" with the name alone, "version
// code 14" with the code alone, and "an unknown version" with neither. The test is whether a code
// is present, not its value, so a code of 0 is still shown.
QString versionText(const QString& name, std::optional<qint64> code)
{
    const QString codeText = code ? QStringLiteral("version code %1").arg(*code) : QString();
    if (name.isEmpty()) {
        return code ? codeText : QStringLiteral("an unknown version");
    }
    // Both values go into one arg call, which fills the places in a single pass. With two chained
    // calls, a "%2" inside the name would be taken for a place to fill.
    return code ? QStringLiteral("%1 (%2)").arg(name, codeText) : name;
}

// Meant for a read that failed: Ok has no words of its own and would get the sentence about the
// manifest. The line is no refusal, as it says that Install still hands the package over.
QString unreadablePackageLine(ApkManifest::Read why)
{
    const char* reason = "its manifest cannot be read";
    switch (why) {
    case ApkManifest::Read::Ok:
    case ApkManifest::Read::ManifestUnreadable:
        break;
    case ApkManifest::Read::NoFile:
        reason = "it cannot be opened";
        break;
    case ApkManifest::Read::NotZip:
        reason = "it is not a zip archive, or a damaged one";
        break;
    case ApkManifest::Read::NoManifest:
        reason = "it holds no AndroidManifest.xml";
        break;
    }
    return QStringLiteral("The viewer package beside the program cannot be read (%1), so its "
                          "version is not known. Install still hands it to the headset, which "
                          "decides.")
        .arg(QLatin1String(reason));
}

QString newerInstalledLine(const QString& installed, const QString& shipped)
{
    return QStringLiteral("The headset holds a newer viewer, %1, than the %2 this program "
                          "brings, so nothing was installed! -> Please keep the newer "
                          "viewer, or click Uninstall first, which also deletes the viewer's "
                          "saved data on the headset, and then Install.")
        .arg(installed, shipped);
}

QString systemTooOldLine(int headsetSdk, int minSdk)
{
    return QStringLiteral("The headset's system software (Android API level %1) is older than "
                          "the viewer needs (API level %2), so nothing was installed! -> Please "
                          "update the headset's software in its settings and click Install "
                          "again.")
        .arg(headsetSdk)
        .arg(minSdk);
}

QString tooLittleSpaceLine(qint64 freeBytes, qint64 neededBytes)
{
    // As the two figures are rounded in opposite directions, a shortage stays visible: when fewer
    // bytes are free than needed, the first number is smaller than the second. With 500.2 MiB free
    // and 500.7 MiB needed the line says 500 and 501, not 500 twice.
    return QStringLiteral("The headset has %1 MiB free, and the viewer needs about %2 MiB, so "
                          "nothing was installed! -> Please free some space on the headset, for "
                          "example by removing apps or videos you no longer need, and click "
                          "Install again.")
        .arg(mebibytes(freeBytes, false), mebibytes(neededBytes, true));
}

QString installCheckedLine(const QString& listedVersion)
{
    return successLine(PackageOperation::Install) +
           QStringLiteral(" The headset lists Vormix VR Viewer %1: ").arg(listedVersion) +
           QLatin1String(whereToFind);
}

// A headset that gives no version still counts as a success, because adb reported one and nothing
// contradicts it. Only an answer that does contradict it, no viewer or another version, gets the
// failure lines below.
QString installNotCheckedLine()
{
    return successLine(PackageOperation::Install) +
           QStringLiteral(" The headset did not say which version it now lists; ") +
           QLatin1String(whereToFind);
}

QString installNotListedLine()
{
    return failurePrefix(PackageOperation::Install) +
           QStringLiteral("adb answered Success, but the headset does not list the viewer. -> "
                          "Please restart the headset and click Install again.");
}

QString installOtherVersionLine(const QString& listed, const QString& sent)
{
    // Both versions are filled in by one call, so a percent sign in the listed version cannot take
    // the place meant for the sent one.
    return failurePrefix(PackageOperation::Install) +
           QStringLiteral("adb answered Success, but the headset lists version %1, not the %2 "
                          "that was sent. -> Please restart the headset and click Install again.")
               .arg(listed, sent);
}

QString removalCancelledLine()
{
    return QStringLiteral("Uninstall cancelled: nothing was removed from the headset.");
}

// Words for going on: the checks are repeated on the new file. packageKeepsChangingLine is the one
// for giving up, and therefore carries the failure prefix and advice.
QString packageChangedLine()
{
    return QStringLiteral("The viewer package beside the program changed after the checks, so "
                          "the headset is asked again about the new one ...");
}

QString packageKeepsChangingLine()
{
    return failurePrefix(PackageOperation::Install) +
           QStringLiteral("the viewer package beside the program kept changing during the "
                          "checks, so nothing was sent. -> Please wait until it is copied whole "
                          "and click Install again.");
}

QString removalHeadsetLeftLine(const QString& serial)
{
    return QStringLiteral("Uninstall stopped: the headset %1 left while the question was open, so "
                          "nothing was removed. -> Please connect it, wait until it is ready, and "
                          "click Uninstall again.")
        .arg(isolated(serial));
}

QString removalHeadsetJoinedLine(const QString& serial)
{
    return QStringLiteral("Uninstall stopped: another device joined the headset %1 while the "
                          "question was open, so nothing was removed. -> Please connect only the "
                          "Oculus Quest headset and click Uninstall again.")
        .arg(isolated(serial));
}

QString headsetBusyLine(const QString& serial, qint64 otherProcessId)
{
    // The process number is filled in first because digits cannot form a new place marker. The
    // serial comes last, so no later arg call searches it for one.
    return QStringLiteral("Another copy of the program (process %1) is working on the headset "
                          "%2! -> Please wait until it has finished and try again. Two copies "
                          "never work on the headset at once.")
        .arg(otherProcessId)
        .arg(serial);
}

QString transferTurnLine(int atOnce)
{
    return QStringLiteral("Waiting for another headset's transfer to end (%1 at once) ...")
        .arg(atOnce);
}

// Only a count of exactly 1 gets the singular sentence, which names no number.
QString retryFailedLine(int headsets)
{
    return headsets == 1
               ? QStringLiteral("Trying again on the headset that failed.")
               : QStringLiteral("Trying again on the %1 headsets that failed.").arg(headsets);
}

QString noReadyHeadsetsLine(PackageOperation operation)
{
    return QStringLiteral("No headset is ready, so nothing was started! -> Please put each "
                          "headset on, allow USB debugging inside it, and click %1 again.")
        .arg(operation == PackageOperation::Install ? "Install" : "Uninstall");
}

// Counts as successful whatever is not in failures, so the list must hold each failed headset once
// and must not be longer than headsets. With 3 headsets and one failure, an install gives
// "Installed on 2 of 3 headsets. Not installed: Quest 2 ABCD…IJ (no space)."
QString fleetSummaryLine(PackageOperation operation, int headsets,
                         const QList<FleetFailure>& failures)
{
    const bool install = operation == PackageOperation::Install;
    QString line = QStringLiteral("%1 %2 of %3 headsets.")
                       .arg(install ? "Installed on" : "Removed from")
                       .arg(headsets - failures.size())
                       .arg(headsets);
    // Without failures the line ends after the count; going on would append "Not installed: ."
    // with no names in it.
    if (failures.isEmpty()) {
        return line;
    }
    QStringList named;
    for (const FleetFailure& failure : failures) {
        named.append(QStringLiteral("%1 (%2)").arg(failure.name, failure.word));
    }
    // The heading and the joined names are filled in together, so a percent sign in a headset's
    // name stays plain text.
    return line + QStringLiteral(" %1: %2.")
                      .arg(install ? "Not installed" : "Not removed", named.join(", "));
}
