#include "adbmessages.h"

namespace {

const char troubleshooting[] = "see \"Troubleshooting\" in \"man vormix-oculus-quest\" or in "
                               "/usr/share/doc/vormix-oculus-quest/README.md";

QString wordsOf(const AdbRunResult& run)
{
    QString words = adbBytesToText(run.standardError).trimmed();
    if (words.isEmpty()) {
        words = adbBytesToText(run.standardOutput).trimmed();
    }
    return cutForLog(words);
}

QString withWords(const QString& problem, const QString& words)
{
    return words.isEmpty() ? problem : problem + QStringLiteral(": ") + words;
}

} // namespace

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

QString adbRunProblem(const AdbRunResult& run)
{
    if (run.aborted) {
        return run.abortReason;
    }
    if (!run.started) {
        return withWords(QStringLiteral("adb could not be started"), run.errorString);
    }
    if (run.timedOut) {
        return withWords(
            QStringLiteral("adb did not answer within %1 s").arg(run.timeLimitMs / 1000.0),
            wordsOf(run));
    }
    if (run.crashed) {
        return withWords(QStringLiteral("adb stopped unexpectedly"), wordsOf(run));
    }
    if (run.exitCode != 0) {
        return withWords(QStringLiteral("adb exited with code %1").arg(run.exitCode), wordsOf(run));
    }
    return QString();
}

QString adbNotWorkingLine(const QString& problem)
{
    return QStringLiteral("adb is not working (%1)! -> Please %2.")
        .arg(problem, QLatin1String(troubleshooting));
}

QString deviceProblemLine(const AdbRunResult& run, const DeviceListing& listing)
{
    const QString problem = adbRunProblem(run);
    if (!problem.isEmpty()) {
        return adbNotWorkingLine(problem);
    }
    if (listing.deviceCount > 1) {
        return QStringLiteral("More than one device is connected! -> Please connect only the "
                              "Oculus Quest headset and try again.");
    }
    if (listing.deviceCount == 0) {
        return QStringLiteral("Cannot find the Oculus Quest headset! -> Please make sure that it "
                              "is connected and has USB debugging enabled.");
    }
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
    case DeviceState::Other:
        break;
    }
    return QStringLiteral("The Oculus Quest headset is not ready: adb lists it as \"%1\"! -> "
                          "Please wait until it has started normally, or restart it, and try "
                          "again.")
        .arg(cutForLog(listing.state));
}

QString cleanupProblem(const AdbRunResult& run)
{
    if (run.aborted || !run.started || run.timedOut || run.crashed) {
        return adbRunProblem(run);
    }
    // Without shell protocol v2 the headset's error stream arrives on standard output.
    const QString said =
        adbBytesToText(run.standardError) + QLatin1Char('\n') + adbBytesToText(run.standardOutput);
    for (QString line : said.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.endsWith(QLatin1String("No such file or directory"))) {
            continue;
        }
        // "rm: PATH: REASON", as Android's rm words it.
        const int colon = line.lastIndexOf(QLatin1String(": "));
        if (line.startsWith(QLatin1String("rm: ")) && colon > 3) {
            return cutForLog(QStringLiteral("rm could not remove %1 (%2)")
                                 .arg(line.mid(4, colon - 4), line.mid(colon + 2)));
        }
        return cutForLog(QStringLiteral("the clean-up failed: %1").arg(line));
    }
    return QString();
}
