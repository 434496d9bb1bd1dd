#include "adbresult.h"

#include "adbtext.h"

QString runFailureText(const AdbRunResult& run)
{
    if (run.aborted) {
        return run.abortReason;
    }
    const QString errors = adbBytesToText(run.standardError);
    if (!errors.isEmpty()) {
        return errors;
    }
    if (!run.started) {
        return QStringLiteral("adb could not be started");
    }
    if (!run.timedOut && !run.crashed && run.exitCode == 0) {
        return QString();
    }
    // adb reports some failures, a refused removal among them, on its standard output only.
    const QString output = adbBytesToText(run.standardOutput);
    if (!output.isEmpty()) {
        return output;
    }
    if (run.timedOut) {
        return QStringLiteral("adb did not finish within %1 s").arg(run.timeLimitMs / 1000.0);
    }
    return run.crashed ? QStringLiteral("adb stopped unexpectedly")
                       : QStringLiteral("adb exited with code %1").arg(run.exitCode);
}
