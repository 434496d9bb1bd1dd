/*
 * Builds the texts of the window, its dialogs, the log, the report and a second start, some of
 * them fixed and some filled in from the arguments. The functions keep no state and call nothing
 * that changes any, so they may be called in any order and as often as a row is redrawn. The ones
 * that do more than fill in a sentence are viewerStatusText and headsetRowViewerText, which both
 * weigh the viewer's version code against the shipped manifest, and headsetRowStateText and
 * headsetRowVerdictText, which turn a state or an outcome into a phrase. Counts and percentages
 * are written as given, without a range check.
 */
#include "windowwords.h"

#include "apkmanifest.h"
#include "devicelines.h"
#include "flowwords.h"
#include "headsetfacts.h"
#include "outsidetext.h"
#include "singleinstance.h"
#include "transferprogress.h"

// The scenario is filled into a literal of its own and then appended, so the version text is not
// searched for places a second time. Without a scenario the line ends after the version.
QString startingLine(const QString& demoScenario)
{
    // Named as the window is, with the version a person reports.
    const QString line =
        QStringLiteral("Starting Vormix Oculus Quest %1").arg(QLatin1String(VORMIX_VERSION));
    if (demoScenario.isEmpty()) {
        return line;
    }
    return line + QStringLiteral(" with a simulated headset: demo \"%1\"").arg(demoScenario);
}

QString lookingForHeadsetText()
{
    return QStringLiteral("Looking for the headset ...");
}

QString cannotOpenHelpLine(const QString& name, const QString& address)
{
    return QStringLiteral("Cannot open the %1: no web browser answered. Its address: %2")
        .arg(name, address);
}

// Lower case and without an article, so that it reads on inside cannotOpenHelpLine: "Cannot open
// the installation video: ...".
QString videoName()
{
    return QStringLiteral("installation video");
}

QString guideName()
{
    return QStringLiteral("PDF guide");
}

QString copyReportText()
{
    return QStringLiteral("Copy report");
}

QString saveReportText()
{
    return QStringLiteral("Save report...");
}

QString saveReportTitle()
{
    return QStringLiteral("Save the report for support");
}

// The day is written in digits, year first, so that the names sort by day and do not change with
// the user's language. Two reports of one day get the same suggested name. An invalid date gives
// an empty text in its place.
QString reportFileName(const QDate& day)
{
    return QStringLiteral("Vormix Oculus Quest report %1.txt")
        .arg(day.toString(QStringLiteral("yyyy-MM-dd")));
}

QString reportSavedLine(const QString& path)
{
    return QStringLiteral("The report for support is saved in %1.").arg(path);
}

// Both texts go in with one arg call, which fills all places in a single pass. With two chained
// calls, a path such as "~/a%2.txt" would have the reason written into its middle, because the
// second call would find that "%2" as well.
QString reportNotSavedLine(const QString& path, const QString& reason)
{
    return QStringLiteral("The report for support could not be saved in %1: %2").arg(path, reason);
}

// Repeats the label that saveReportText gives; when that label changes, this line has to change
// with it, or it points to an entry the user cannot find.
QString reportCopiedLine()
{
    return QStringLiteral(
        "A report for support is on the clipboard until the program closes (Save report... "
        "keeps it in a file): the versions, the headsets, this log and what adb said, with "
        "serials shortened and your home folder written as ~.");
}

// Only a space stands between the step's text and the rest, so the text has to bring its own
// ending, as "Looking for the headset ..." does.
QString notAnsweredText(const QString& what, qint64 seconds)
{
    return QStringLiteral("%1 adb has not answered for %2 s").arg(what).arg(seconds);
}

QString notAnsweredMeaning()
{
    // The 30 s are written out here, not computed, so they have to agree with the limit that ends
    // the step.
    return QStringLiteral("adb's server may still be starting, or the headset may be asking you, "
                          "inside it, to allow USB debugging. The step ends by itself within 30 s "
                          "and says what happened.");
}

QString waitingText(const QString& what, const QString& elapsed)
{
    return QStringLiteral("%1 %2").arg(what, elapsed);
}

QString sendingPackageText()
{
    return QStringLiteral("Sending the package ...");
}

QString installingText(const QString& elapsed)
{
    return QStringLiteral("Installing ... %1").arg(elapsed);
}

QString installingOnHeadsetText(const QString& elapsed)
{
    return QStringLiteral("Installing on the headset ... %1").arg(elapsed);
}

QString removingViewerText(const QString& elapsed)
{
    return QStringLiteral("Removing the viewer from the headset ... %1").arg(elapsed);
}

// The number is filled in before the text, so a percent sign inside transfer stays as it is. The
// bare "%" before the comma is no place for arg: 42 gives "42 %, " and then the transfer.
QString shareText(int percent, const QString& transfer)
{
    return QStringLiteral("%1 %, %2").arg(percent).arg(transfer);
}

QString closingAfterVerdictText(const QString& elapsed)
{
    return QStringLiteral("Closing once the outcome is in the log ... %1").arg(elapsed);
}

QString alreadyRunningTitle()
{
    return QStringLiteral("Vormix Oculus Quest");
}

QString alreadyRunningHeadline()
{
    return QStringLiteral("Vormix Oculus Quest is already running");
}

QString alreadyRunningDetails(qint64 otherProcessId)
{
    return QStringLiteral("Another copy of the program (process %1) is open but does not answer. "
                          "Close that window, or end that process, then start the program again. "
                          "Two copies never work on the headset at once.")
        .arg(otherProcessId);
}

QString broughtToFrontLine(qint64 otherProcessId)
{
    return QStringLiteral("Vormix Oculus Quest is already open; brought to the front (process %1).")
        .arg(otherProcessId);
}

QString doesNotAnswerLine(qint64 otherProcessId)
{
    return QStringLiteral("Vormix Oculus Quest is already open (process %1) but does not answer. "
                          "Close that window, or end that process, then start again.")
        .arg(otherProcessId);
}

QString runsElsewhereLine(const CopyFacts& other)
{
    // An empty demo name is what marks a copy that works with a real headset.
    const QString headset =
        other.demo.isEmpty()
            ? QStringLiteral("with a real headset")
            : QStringLiteral("with the simulated headset of the demo \"%1\"").arg(other.demo);
    // The number takes %1 first; the two texts then take %2 and %3 in one pass, so neither is
    // searched for places. Process 4321 on display ":1" without a demo reads "(process 4321) on
    // display :1, with a real headset".
    return QStringLiteral("Vormix Oculus Quest is already open (process %1) on display %2, %3; one "
                          "copy runs per user. Close that window first, then start again.")
        .arg(other.processId)
        .arg(other.display.isEmpty() ? QStringLiteral("unknown") : other.display, headset);
}

QString simulatedHeadsetMarkText()
{
    return QStringLiteral("Simulated headset");
}

QString simulatedHeadsetDetails(const QString& demoScenario)
{
    return QStringLiteral("Simulated headset: this window is the demo (scenario \"%1\"), and no "
                          "real headset is reached.")
        .arg(demoScenario);
}

QString removalQuestionHeadline()
{
    return QStringLiteral("Remove the Vormix VR Viewer from the headset?");
}

QString removalQuestionDetails()
{
    return QStringLiteral("This deletes the viewer and its saved data, settings and downloaded "
                          "content on the headset. It cannot be undone.");
}

// Only the model may be missing; the serial is written as it comes, even when empty. The texts are
// expected to be shortened and cleaned before the call, since nothing is done to them here.
QString removalQuestionHeadsetText(const QString& model, const QString& serial)
{
    if (model.isEmpty()) {
        return QStringLiteral("Headset: serial %1").arg(serial);
    }
    return QStringLiteral("Headset: %1, serial %2").arg(model, serial);
}

QString removalQuestionUnknownHeadsetText()
{
    return QStringLiteral("Headset: unknown");
}

// One headset needs its own sentence for the singular. Zero would read "from 0 headsets", so the
// question is for a caller that has at least one.
QString removalQuestionSeveralHeadline(int headsets)
{
    if (headsets == 1) {
        return QStringLiteral("Remove the Vormix VR Viewer from 1 headset?");
    }
    return QStringLiteral("Remove the Vormix VR Viewer from %1 headsets?").arg(headsets);
}

QString removalQuestionListedHeadsetText(const QString& model, const QString& serial)
{
    if (model.isEmpty()) {
        return QStringLiteral("serial %1").arg(serial);
    }
    return QStringLiteral("%1, serial %2").arg(model, serial);
}

QString removalQuestionMoreHeadsetsText(int more)
{
    return more == 1 ? QStringLiteral("and 1 more") : QStringLiteral("and %1 more").arg(more);
}

QString removalQuestionSeveralDetails()
{
    return QStringLiteral("This deletes the viewer and its saved data, settings and downloaded "
                          "content on each of them. It cannot be undone.");
}

QString cancelRemovalText()
{
    return QStringLiteral("Cancel");
}

QString removeViewerText()
{
    return QStringLiteral("Remove");
}

QString removeViewerAccessibleName()
{
    return QStringLiteral("Remove the viewer and its data");
}

QString headsetSystemText(int sdkLevel)
{
    return QStringLiteral("Android API level %1").arg(sdkLevel);
}

// Words the installed viewer against the shipped one. Unknown and NotInstalled answer at once; an
// installed viewer gets a name for each side, and the version codes, not the names, decide which
// is newer. The shipped version is mentioned only when the codes differ.
QString viewerStatusText(const InstalledVersion& viewer, const ApkManifest& shipped)
{
    switch (viewer.state) {
    case InstalledVersion::State::Unknown:
        return QStringLiteral("viewer version unknown");
    case InstalledVersion::State::NotInstalled:
        return QStringLiteral("viewer not installed");
    case InstalledVersion::State::Installed:
        break;
    }
    // Prefers the version name, falls back to the code and gives an empty string when neither is
    // known; the isEmpty tests further down rest on that. Code 12 without a name becomes "version
    // code 12".
    const auto name = [](const QString& versionName, std::optional<qint64> code) {
        if (!versionName.isEmpty()) {
            return versionName;
        }
        return code ? QStringLiteral("version code %1").arg(*code) : QString();
    };
    QString installed = name(viewer.versionName, viewer.versionCode);
    const bool shippedKnown = shipped.read == ApkManifest::Read::Ok;
    QString brought = shippedKnown ? name(shipped.versionName, shipped.versionCode) : QString();
    // A manifest that could not be read passes no code, whatever its fields hold, just as it left
    // brought empty above.
    const VersionOrder order =
        compareVersionCodes(viewer.versionCode, shippedKnown ? shipped.versionCode : std::nullopt);
    // Both codes are dereferenced here, so Older and Newer must mean that both are present. With
    // "1.0" as code 10 on the headset and "1.0" as code 12 shipped, the sentence becomes "viewer
    // 1.0 (version code 10) installed, this program brings 1.0 (version code 12)".
    if (order != VersionOrder::Same && order != VersionOrder::Unknown && installed == brought) {
        // One name for two builds: the codes tell them apart.
        installed += QStringLiteral(" (version code %1)").arg(*viewer.versionCode);
        brought += QStringLiteral(" (version code %1)").arg(*shipped.versionCode);
    }
    if (installed.isEmpty()) {
        return QStringLiteral("viewer installed, version unknown");
    }
    if (order == VersionOrder::Older && !brought.isEmpty()) {
        return QStringLiteral("viewer %1 installed, this program brings %2")
            .arg(installed, brought);
    }
    if (order == VersionOrder::Newer && !brought.isEmpty()) {
        return QStringLiteral("viewer %1 installed, newer than the %2 this program brings")
            .arg(installed, brought);
    }
    // Reached with equal codes or with codes that could not be compared: no difference is known,
    // so none is claimed.
    return QStringLiteral("Vormix VR Viewer %1 installed").arg(installed);
}

// The unplugged devices are counted within rows, not added to them: 3 rows with 1 departed, in a
// list that scrolls, give "3 devices, 1 unplugged · scroll to see all".
QString headsetRowsTitle(int rows, int departed, bool scrolls)
{
    QString title = rows == 1 ? QStringLiteral("1 device") : QStringLiteral("%1 devices").arg(rows);
    if (departed > 0) {
        title += QStringLiteral(", %1 unplugged").arg(departed);
    }
    if (scrolls) {
        title += QStringLiteral(" \u00b7 scroll to see all");
    }
    return title;
}

// The kind matters only for a ready device; in the other states the advice is the same whether or
// not it is a headset.
QString headsetRowStateText(const QString& state, DeviceKind kind)
{
    switch (classifyDeviceState(state)) {
    case DeviceState::Ready:
        return kind == DeviceKind::Other ? QStringLiteral("Not a headset: left alone")
                                         : QStringLiteral("Ready");
    case DeviceState::Unauthorized:
        return QStringLiteral("Allow USB debugging inside it");
    case DeviceState::NoPermissions:
        return QStringLiteral("No permission to open it (udev rules)");
    case DeviceState::Offline:
        return QStringLiteral("Offline: plug it in again or restart it");
    case DeviceState::Other:
        break;
    }
    // These two words of adb pass by themselves, so the row shows progress instead of naming a
    // mode.
    if (state == QLatin1String("authorizing") || state == QLatin1String("connecting")) {
        return QStringLiteral("Connecting ...");
    }
    // What is left is shown in adb's own word: "recovery", when it is classified as Other, reads
    // "In recovery mode".
    return QStringLiteral("In %1 mode").arg(isolated(state));
}

// The short form of viewerStatusText for one row: it says older or newer but does not name the
// version this program brings.
QString headsetRowViewerText(const InstalledVersion& viewer, const ApkManifest& shipped)
{
    switch (viewer.state) {
    case InstalledVersion::State::Unknown:
        return QStringLiteral("viewer version unknown");
    case InstalledVersion::State::NotInstalled:
        return QStringLiteral("no viewer");
    case InstalledVersion::State::Installed:
        break;
    }
    const bool shippedKnown = shipped.read == ApkManifest::Read::Ok;
    const VersionOrder order =
        compareVersionCodes(viewer.versionCode, shippedKnown ? shipped.versionCode : std::nullopt);
    QString name = viewer.versionName;
    // A code that stands in for a missing name already tells two builds apart, so the addition in
    // the other branch is made only to a real name.
    if (name.isEmpty() && viewer.versionCode) {
        name = QStringLiteral("version code %1").arg(*viewer.versionCode);
    } else if (shippedKnown && order != VersionOrder::Same && order != VersionOrder::Unknown &&
               name == shipped.versionName) {
        // One name for two builds: the code tells them apart.
        name += QStringLiteral(" (version code %1)").arg(*viewer.versionCode);
    }
    if (name.isEmpty()) {
        return QStringLiteral("viewer installed, version unknown");
    }
    // Same and Unknown share the default: the version is shown with no comparison.
    switch (order) {
    case VersionOrder::Older:
        return QStringLiteral("viewer %1, older").arg(isolated(name));
    case VersionOrder::Newer:
        return QStringLiteral("viewer %1, newer").arg(isolated(name));
    default:
        return QStringLiteral("viewer %1").arg(isolated(name));
    }
}

// An empty port gives an empty text, not a bare "usb:", so that the row can leave the part out.
QString headsetRowPortText(const QString& usb)
{
    return usb.isEmpty() ? QString() : QStringLiteral("usb:") + isolated(usb);
}

QString headsetRowDepartedText(const QString& verdict)
{
    return verdict.isEmpty() ? QStringLiteral("Unplugged")
                             : QStringLiteral("%1 \u00b7 unplugged").arg(verdict);
}

QString headsetRowTurnText(int atOnce)
{
    return QStringLiteral("Waiting for its turn (%1 at once) ...").arg(atOnce);
}

// A negative number means unknown, while zero is a known value. An unknown share hides the time
// too: -1 and 90 give "Sending the package ...", 40 and -1 give "Sending 40 %".
QString headsetRowSendingText(int percent, qint64 secondsLeft)
{
    if (percent < 0) {
        return QStringLiteral("Sending the package ...");
    }
    if (secondsLeft < 0) {
        return QStringLiteral("Sending %1 %").arg(percent);
    }
    // elapsedText is given milliseconds, so 90 s left are passed as 90000.
    return QStringLiteral("Sending %1 %, %2 left")
        .arg(percent)
        .arg(elapsedText(secondsLeft * 1000));
}

QString headsetRowInstallingText()
{
    return QStringLiteral("Installing on the headset ...");
}

QString headsetRowRemovingText()
{
    return QStringLiteral("Removing the viewer ...");
}

// The run's own word, when there is one, goes before the general reason of the outcome. Install
// with HeadsetBusy and no word gives "Not installed: busy in another run"; with a word, that word
// follows the colon instead.
QString headsetRowVerdictText(PackageOperation operation, FlowOutcome outcome, const QString& word)
{
    const bool install = operation == PackageOperation::Install;
    // Has to come before the general Done case, which would claim "Removed" although there was
    // nothing to remove. The word is compared with noViewerWord(), so the run must report exactly
    // that text.
    if (outcome == FlowOutcome::Done && !install && word == noViewerWord()) {
        return QStringLiteral("No viewer to remove");
    }
    if (outcome == FlowOutcome::Done) {
        return install ? QStringLiteral("Installed") : QStringLiteral("Removed");
    }
    QString why = word;
    if (why.isEmpty()) {
        switch (outcome) {
        case FlowOutcome::Cancelled:
            why = QStringLiteral("cancelled");
            break;
        case FlowOutcome::NoReadyHeadset:
            why = QStringLiteral("not ready");
            break;
        case FlowOutcome::AdbUnusable:
            why = QStringLiteral("adb not working");
            break;
        case FlowOutcome::HeadsetBusy:
            why = QStringLiteral("busy in another run");
            break;
        case FlowOutcome::Refused:
            why = QStringLiteral("not started");
            break;
        // Done has returned above and stands here only to keep the switch complete. Failed has no
        // general reason, so without a word the verdict stays bare: "Not removed".
        case FlowOutcome::Done:
        case FlowOutcome::Failed:
            break;
        }
    }
    const QString verdict =
        install ? QStringLiteral("Not installed") : QStringLiteral("Not removed");
    return why.isEmpty() ? verdict : verdict + QStringLiteral(": ") + why;
}
