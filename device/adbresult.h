#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// How one adb run ended, as the session saw it.
struct AdbRunResult
{
    QStringList arguments;
    bool started = false;
    bool crashed = false;
    // The session's time limit ran out and it stopped adb.
    bool timedOut = false;
    // Someone stopped the run on purpose; abortReason says why.
    bool aborted = false;
    int exitCode = 0;
    int timeLimitMs = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    // A stream ran past adbAnswerLimitBytes: it was dropped (left empty) and nothing is read of it.
    bool answerCut = false;
    // Qt's reason when adb could not be started.
    QString errorString;
    QString abortReason;
    qint64 elapsedMs = 0;
};

// A run that was not made because its answer was already at hand: started, ended with 0, this
// on its standard output.
AdbRunResult answeredRun(const QStringList& arguments, const QByteArray& standardOutput);

// Whether adb relayed the headset's package manager's answer "Success" on a line of its own, as it
// does for every install or removal that the headset finished.
bool holdsSuccessLine(const QByteArray& standardOutput);
