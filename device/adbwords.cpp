/*
 * Turns the results of adb runs, device listings, server checks and transfers into the sentences a
 * user reads. Where a function looks for trouble, an empty text means that it found none, so
 * callers test for that before showing a line. The functions that judge a run test its flags in a
 * fixed order, and the first one that applies decides the wording. adbRunProblem does this for
 * discovery and lends its wording to the clean-up, while runFailureText has an order of its own
 * for installs and removals.
 */
#include "adbwords.h"

#include "adbcommands.h"
#include "adbservertrouble.h"
#include "adbtext.h"
#include "outsidetext.h"
#include "serverprobe.h"
#include "transferprogress.h"

namespace {

// Worded to follow "Please" in adbNotWorkingLine and a semicolon in deviceProblemLine, hence the
// small first letter and no full stop.
const char troubleshooting[] = "see \"Troubleshooting\" in \"man vormix-oculus-quest\" or in "
                               "/usr/share/doc/vormix-oculus-quest/README.md";

// The error stream goes first; standard output is used when the error stream is blank. The text is
// cut before it is isolated, so the limit counts adb's own characters and the cut cannot fall into
// what isolated() returns.
QString wordsOf(const AdbRunResult& run)
{
    QString words = adbBytesToText(run.standardError).trimmed();
    if (words.isEmpty()) {
        words = adbBytesToText(run.standardOutput).trimmed();
    }
    // adb's words stand among the program's: isolated, they cannot reorder them.
    return words.isEmpty() ? words : isolated(cutForLog(words));
}

QString noAnswer()
{
    return QStringLiteral("The headset gave no answer: the connection may have been lost, and "
                          "nothing is known to have changed.");
}

// One wording for each way a run ends badly, wherever it is told.
QString adbCouldNotStart()
{
    return QStringLiteral("adb could not be started");
}

QString adbStoppedUnexpectedly()
{
    return QStringLiteral("adb stopped unexpectedly");
}

QString adbExitedWith(int exitCode)
{
    return QStringLiteral("adb exited with code %1").arg(exitCode);
}

QString adbAnswerTooLong()
{
    // The shift turns bytes into MiB: 1 << 20 bytes is told as 1 MiB. A limit that is not a whole
    // number of MiB would be rounded down here.
    return QStringLiteral("adb's answer was longer than %1 MiB and was not read")
        .arg(adbAnswerLimitBytes >> 20);
}

QString adbDidNotAnswer(int timeLimitMs)
{
    // Divided as a floating-point number to keep fractions: 2500 ms is told as 2.5 s, where a
    // whole-number division would say 2 s.
    return QStringLiteral("adb did not answer within %1 s").arg(timeLimitMs / 1000.0);
}

// Without words there is no colon either, so the sentence does not end in the air.
QString withWords(const QString& problem, const QString& words)
{
    return words.isEmpty() ? problem : problem + QStringLiteral(": ") + words;
}

} // namespace

// The limit covers the text that is kept, not the note after it, so the result can be longer than
// the limit. With 1500 characters and a limit of 1000, the first 1000 stay and the note says 500;
// if the 1000th is the first half of a surrogate pair, 999 stay and it says 501.
QString cutForLog(const QString& text, int limit)
{
    if (text.size() <= limit) {
        return text;
    }
    int kept = limit;
    // Never half a character outside the Basic Multilingual Plane.
    if (kept > 0 && text.at(kept - 1).isHighSurrogate()) {
        --kept;
    }
    return text.left(kept) + QStringLiteral(" [... %1 more characters left out; the whole text is "
                                            "in the debug log]")
                                 .arg(text.size() - kept);
}

// The order matters, since one run can have several of these flags set. A run stopped on purpose
// is told by its own reason, even if stopping it also made it look crashed or gave it an exit
// code.
QString adbRunProblem(const AdbRunResult& run)
{
    if (run.aborted) {
        return run.abortReason;
    }
    if (!run.started) {
        // The error string of the start is used here, not the streams: adb did not run, so it has
        // no words of its own.
        return withWords(adbCouldNotStart(), run.errorString);
    }
    // Tested before the cases that quote adb, so that a cut answer is told without quoting either
    // stream.
    if (run.answerCut) {
        return adbAnswerTooLong();
    }
    if (run.timedOut) {
        return withWords(adbDidNotAnswer(run.timeLimitMs), wordsOf(run));
    }
    if (run.crashed) {
        return withWords(adbStoppedUnexpectedly(), wordsOf(run));
    }
    if (run.exitCode != 0) {
        return withWords(adbExitedWith(run.exitCode), wordsOf(run));
    }
    return QString();
}

QString adbNotWorkingLine(const QString& problem)
{
    return QStringLiteral("adb is not working (%1)! -> Please %2.")
        .arg(problem, QLatin1String(troubleshooting));
}

// The run is judged before the listing, because the listing of a failed run proves nothing: zero
// devices would then be told as a missing headset although adb was at fault.
QString deviceProblemLine(const AdbRunResult& run, const DeviceListing& listing)
{
    const QString problem = adbRunProblem(run);
    if (!problem.isEmpty()) {
        return adbNotWorkingLine(problem);
    }
    if (listing.deviceCount > 1) {
        return QStringLiteral("More than one device is connected (%1)! -> Please connect only the "
                              "Oculus Quest headset and try again.")
            .arg(devicesNamed(listing.devices));
    }
    if (listing.deviceCount == 0) {
        return QStringLiteral("Cannot find the Oculus Quest headset! -> Please make sure that it "
                              "is connected and has USB debugging enabled.");
    }
    // Several devices and none are dealt with above, so the state read here is that of the one
    // device listed.
    switch (classifyDeviceState(listing.state)) {
    case DeviceState::Ready:
        return QString();
    case DeviceState::Unauthorized:
        return QStringLiteral("Device is NOT Authorized! -> Please allow USB debugging on the "
                              "Oculus Quest headset and try again.");
    case DeviceState::NoPermissions:
        return QStringLiteral("This computer may not open the headset's USB connection (adb says "
                              "\"no permissions\")! -> Please install the udev rules for Android "
                              "devices (Debian's package android-sdk-platform-tools-common), add "
                              "yourself to the plugdev group, log in again and plug the headset "
                              "in again; %1.")
            .arg(QLatin1String(troubleshooting));
    case DeviceState::Offline:
        return QStringLiteral("The Oculus Quest headset is offline! -> Please plug its cable in "
                              "again, or restart the headset, and try again.");
    // States without advice of their own leave the switch and are quoted below as adb gave them.
    case DeviceState::Other:
        break;
    }
    return QStringLiteral("The Oculus Quest headset is not ready: adb lists it as \"%1\"! -> "
                          "Please wait until it has started normally, or restart it, and try "
                          "again.")
        .arg(isolated(cutForLog(listing.state)));
}

namespace {

// Without shell protocol v2 the headset's error stream arrives on standard output; the marker
// is not rm's.
QString cleanupWords(const AdbRunResult& run)
{
    // The line feed between the streams keeps the last line of the first apart from the first line
    // of the second, should the error stream not end in one.
    QStringList lines =
        (adbBytesToText(run.standardError) + QLatin1Char('\n') + adbBytesToText(run.standardOutput))
            .split(QLatin1Char('\n'));
    lines.removeAll(QLatin1String(AdbCommand::cleanupEndMarker));
    return lines.join(QLatin1Char('\n'));
}

// Tells whether the shell reached the end of the clean-up command. Each line is trimmed before it
// is compared, so a carriage return at its end does no harm.
bool markerWritten(const AdbRunResult& run)
{
    for (const QString& line : adbBytesToText(run.standardOutput).split(QLatin1Char('\n'))) {
        if (line.trimmed() == QLatin1String(AdbCommand::cleanupEndMarker)) {
            return true;
        }
    }
    return false;
}

// Blank lines count as silence, so the line feed that cleanupWords puts between two empty streams
// is not taken for words.
bool isSilent(const QString& words)
{
    return words.trimmed().isEmpty();
}

} // namespace

// Tells whether the run can be relied on, not whether all data is gone. With the marker written,
// exit code 1 and "rm: /a: Permission denied" give false here, while cleanupProblem names the
// path. A line that does not begin with "rm: " comes from somewhere else and makes the run a
// failed one.
bool cleanupRunFailed(const AdbRunResult& run)
{
    if (run.aborted || !run.started || run.answerCut || run.timedOut || run.crashed) {
        return true;
    }
    const QString said = cleanupWords(run);
    // A connection that closed says nothing.
    if (!markerWritten(run) || (run.exitCode != 0 && isSilent(said))) {
        return true;
    }
    for (QString line : said.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1String("rm: "))) {
            return true;
        }
    }
    return false;
}

// Empty when rm had nothing to report but missing paths. The flags and the silent exit with a code
// other than 0 are worded by adbRunProblem; after that the lines are read in order, and the first
// real complaint is returned.
QString cleanupProblem(const AdbRunResult& run)
{
    if (run.aborted || !run.started || run.answerCut || run.timedOut || run.crashed) {
        return adbRunProblem(run);
    }
    const QString said = cleanupWords(run);
    if (run.exitCode != 0 && isSilent(said)) {
        return adbRunProblem(run);
    }
    // Here the exit code is 0 and nothing was said, so the absent marker is the one sign that the
    // shell stopped early.
    if (isSilent(said) && !markerWritten(run)) {
        return QStringLiteral("the headset's shell ended before rm did");
    }
    for (QString line : said.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        // A path that was not there needs no removal, so such a line is passed over.
        if (line.isEmpty() || line.endsWith(QLatin1String("No such file or directory"))) {
            continue;
        }
        // "rm: PATH: REASON", as Android's rm words it.
        const int colon = line.lastIndexOf(QLatin1String(": "));
        // The last ": " is taken, so a path that holds one stays whole: "rm: /a: b: Busy" gives
        // "/a: b" and "Busy". The separator of "rm: " itself is at index 2, so a line with no
        // second one fails the test against 3 and is quoted whole below.
        if (line.startsWith(QLatin1String("rm: ")) && colon > 3) {
            // Both texts go into one arg() call, which fills the places together. With two calls
            // in a row, a path holding "%2" would have the reason put into it.
            return QStringLiteral("rm could not remove %1 (%2)")
                .arg(isolated(cutForLog(line.mid(4, colon - 4))),
                     isolated(cutForLog(line.mid(colon + 2))));
        }
        return QStringLiteral("the clean-up failed: %1").arg(isolated(cutForLog(line)));
    }
    return QString();
}

// The order differs from adbRunProblem: the error stream is looked at before the exit code, since
// text there is a failure even after exit code 0. The text comes back whole, neither cut nor
// isolated, so a caller that shows it in a log line has to see to that.
QString runFailureText(const AdbRunResult& run)
{
    if (run.aborted) {
        return run.abortReason;
    }
    if (run.answerCut) {
        return adbAnswerTooLong();
    }
    // Not trimmed, so even a lone line feed on the error stream counts as a failure.
    const QString errors = adbBytesToText(run.standardError);
    if (!errors.isEmpty()) {
        return errors;
    }
    if (!run.started) {
        return adbCouldNotStart();
    }
    if (!run.timedOut && !run.crashed && run.exitCode == 0) {
        // Exit code 0 is not enough; the success line must have arrived too.
        if (holdsSuccessLine(run.standardOutput)) {
            return QString();
        }
        // adb 29 exits 0 without a word when the connection drops while it waits for the answer.
        const QString output = adbBytesToText(run.standardOutput).trimmed();
        return output.isEmpty() ? noAnswer() : noAnswer() + QStringLiteral(" adb said: ") + output;
    }
    // adb reports some failures, a refused removal among them, on its standard output only.
    const QString output = adbBytesToText(run.standardOutput);
    if (!output.isEmpty()) {
        return output;
    }
    if (run.timedOut) {
        return adbDidNotAnswer(run.timeLimitMs);
    }
    // By now the run did not time out and did not end well, so it either crashed or exited with a
    // code other than 0.
    return run.crashed ? adbStoppedUnexpectedly() : adbExitedWith(run.exitCode);
}

QString devicesNamed(const QList<DeviceLine>& devices)
{
    // Enough to tell what to unplug; the rest is counted.
    constexpr int named = 4;
    QStringList names;
    for (const DeviceLine& device : devices.mid(0, named)) {
        QString name = device.model.isEmpty()
                           ? isolated(device.serial)
                           : isolated(device.model) + QLatin1Char(' ') + isolated(device.serial);
        // "device" is adb's word for a ready device and would tell a reader nothing, so only other
        // states are added.
        if (device.state != QLatin1String("device")) {
            name += QStringLiteral(" (%1)").arg(isolated(device.state));
        }
        names.append(name);
    }
    // Six devices give four names and "2 more"; with four or fewer, mid() has returned the whole
    // list and nothing is added.
    if (devices.size() > named) {
        names.append(QStringLiteral("%1 more").arg(devices.size() - named));
    }
    return names.join(QStringLiteral(", "));
}

// The model is used for a ready headset alone; an empty one falls back to "Oculus Quest". The
// other kinds take their details from the status itself.
QString headsetStatusText(const HeadsetStatus& status, const QString& model)
{
    switch (status.kind) {
    case HeadsetStatus::NoHeadset:
        return QStringLiteral(
            "No headset connected: plug it in with its USB cable and switch it on");
    case HeadsetStatus::Ready:
        return (model.isEmpty() ? QStringLiteral("Oculus Quest") : isolated(model)) +
               QStringLiteral(" ready");
    case HeadsetStatus::WaitingForAuthorisation:
        return QStringLiteral("Waiting for you to allow USB debugging inside the headset");
    case HeadsetStatus::NoPermission:
        return QStringLiteral("No permission to open the headset's USB device (udev rules)");
    case HeadsetStatus::Offline:
        return QStringLiteral("Headset offline: plug the cable in again or restart the headset");
    case HeadsetStatus::SeveralDevices:
        return QStringLiteral("More than one device connected (%1): unplug all but the headset")
            .arg(devicesNamed(status.devices));
    case HeadsetStatus::Headsets:
        return QStringLiteral("%1 devices connected").arg(status.devices.size());
    case HeadsetStatus::OtherState:
        return QStringLiteral("Headset in %1 mode").arg(isolated(status.detail));
    case HeadsetStatus::AdbNotWorking:
        // The detail goes in as it is, not isolated as for OtherState, so whoever fills it must
        // already have isolated any text from outside.
        return QStringLiteral("adb is not working: %1").arg(status.detail);
    }
    return QString();
}

// serverVersion is read for ForeignServer alone, so the other cases can leave it at -1.
QString trackerTroubleText(TrackerTrouble trouble, const QString& where, int serverVersion)
{
    switch (trouble) {
    case TrackerTrouble::NoClientVersion:
        return QStringLiteral("adb does not tell its version");
    case TrackerTrouble::ServerWithoutVersion:
        return QStringLiteral("adb's server at %1 gives no version").arg(where);
    case TrackerTrouble::ForeignServer:
        // Two arg() calls in a row are fine here because the first puts in a number, which cannot
        // hold a "%2" for the second to fill.
        return QStringLiteral("another program's adb server (version %1) holds %2")
            .arg(serverVersion)
            .arg(where);
    case TrackerTrouble::ServerStopped:
        return QStringLiteral("adb's server has stopped; Install or Uninstall starts it");
    case TrackerTrouble::ServerSilent:
        return QStringLiteral("adb's server at %1 does not answer").arg(where);
    case TrackerTrouble::NoServerThere:
        return QStringLiteral("no adb server runs at %1").arg(where);
    case TrackerTrouble::TrackingEnded:
        return QStringLiteral("adb's device tracking ended");
    }
    return QString();
}

QString programClosingReason()
{
    return QStringLiteral("the program is closing");
}

QString headsetDisconnectedReason()
{
    return QStringLiteral("the headset was disconnected");
}

// The sentences for another version, no answer and no version match those of trackerTroubleText,
// so the same trouble reads alike from either source; change them together.
QString serverCheckStatusDetail(const AdbServerCheck& check)
{
    const QString where = check.address.where();
    switch (check.kind) {
    case AdbServerCheck::NoServer:
    case AdbServerCheck::OurVersion:
        return QString();
    case AdbServerCheck::OtherVersion:
        return QStringLiteral("another program's adb server (version %1) holds %2")
            .arg(check.serverVersion)
            .arg(where);
    case AdbServerCheck::NoAnswer:
        return QStringLiteral("adb's server at %1 does not answer").arg(where);
    case AdbServerCheck::Refused:
        return QStringLiteral("adb's server at %1 gives no version").arg(where);
    case AdbServerCheck::Unusable:
        return check.reason;
    }
    return QString();
}

// Empty for the same kinds as serverCheckStatusDetail. Another program's server has a line of its
// own, since the user can choose what to do about it; the remaining kinds share the last line,
// which takes its words from that function.
QString serverCheckClickLine(const AdbServerCheck& check)
{
    switch (check.kind) {
    case AdbServerCheck::NoServer:
    case AdbServerCheck::OurVersion:
        return QString();
    case AdbServerCheck::OtherVersion:
        return QStringLiteral("Error: Another program's adb is in use (its server, version %1, "
                              "holds %2). Close that program and try again, or choose to let "
                              "this program restart adb's server.")
            .arg(check.serverVersion)
            .arg(check.address.where());
    case AdbServerCheck::NoAnswer:
    case AdbServerCheck::Refused:
    case AdbServerCheck::Unusable:
        break;
    }
    return QStringLiteral("Error: adb cannot be used: %1").arg(serverCheckStatusDetail(check));
}

// The status line gives the cause, while adbFolderClickLine quotes the words in full and adds what
// to do.
QString adbFolderStatusDetail(const AdbFolderTrouble& trouble)
{
    return QStringLiteral("adb cannot write its folder %1 (%2)")
        .arg(isolated(trouble.folder), isolated(trouble.cause));
}

QString adbFolderClickLine(const AdbFolderTrouble& trouble)
{
    return QStringLiteral("Error: adb cannot write its folder %1: \"%2\". Make that folder "
                          "writable, or start the program with HOME set to a folder you can "
                          "write.")
        .arg(isolated(trouble.folder), isolated(trouble.words));
}

QString transferText(const TransferEstimate& estimate)
{
    // Bytes to MiB with one decimal: 13107200 bytes become "12.5".
    const auto mebibytes = [](qint64 bytes) {
        return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1);
    };
    QString text = QStringLiteral("%1 of %2 MiB")
                       .arg(mebibytes(estimate.sent()), mebibytes(estimate.totalBytes()));
    // Without a speed there is no time left to work out either, so both parts are left out
    // together.
    if (estimate.bytesPerSecond() > 0) {
        text += QStringLiteral(", %1 MiB/s")
                    .arg(estimate.bytesPerSecond() / (1024.0 * 1024.0), 0, 'f', 1);
        // elapsedText is handed milliseconds, hence the factor: 7 seconds go in as 7000.
        text += QStringLiteral(", %1 left").arg(elapsedText(estimate.secondsLeft() * 1000));
    }
    return text;
}
