#include "CVormixOculusQuest.h"
#include "adbtext.h"

#include <QProcess>

bool CVormixOculusQuest::runAdbCommand(QStringList arguments, QString& output, QString& errors,
                                       bool removeLineBreaks, bool waitForFinish)
{
    adbProcess->start(adbPath, arguments, QIODevice::ReadWrite);
    if (!waitForFinish) {
        adbProcess->waitForStarted(-1);
        return true;
    }

    if (!adbProcess->waitForFinished(adbRunTimeoutMs) &&
        adbProcess->state() != QProcess::NotRunning) {
        // A hung adb would hold the one process object, and the next run would read its output.
        adbProcess->kill();
        adbProcess->waitForFinished(-1);
    }

    QByteArray standardOutput = adbProcess->readAllStandardOutput();
    if (removeLineBreaks) {
        standardOutput = withoutLineBreaks(standardOutput);
    }
    output = adbBytesToText(standardOutput);
    errors = adbBytesToText(adbProcess->readAllStandardError());
    return true;
}
