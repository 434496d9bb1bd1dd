#include "adbresult.h"

#include "adbtext.h"

#include <algorithm>

namespace {

QString noAnswer()
{
    return QStringLiteral("The headset gave no answer: the connection may have been lost, and "
                          "nothing is known to have changed.");
}

} // namespace

bool holdsSuccessLine(const QByteArray& standardOutput)
{
    const QList<QByteArray> lines = standardOutput.split('\n');
    return std::any_of(lines.begin(), lines.end(), [](QByteArray line) {
        return line.replace('\r', QByteArray()) == "Success";
    });
}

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
        return QStringLiteral("adb did not finish within %1 s").arg(run.timeLimitMs / 1000.0);
    }
    return run.crashed ? QStringLiteral("adb stopped unexpectedly")
                       : QStringLiteral("adb exited with code %1").arg(run.exitCode);
}
