#pragma once

#include "headsetgauges.h"

#include <QList>
#include <QString>
#include <QStringList>

struct InstalledVersion;

// Every sentence of the command line's own; the flows' lines are the window's, from packages/.

QString helpText(const QString& program);
QString versionLine();

// Usage errors, each followed by usageHint on the error stream.
QString errorLine(const QString& program, const QString& error);
QString usageHint(const QString& program);
QString unknownOptionError(const QString& option);
QString unknownCommandError(const QString& command);
QString twoCommandsError(const QString& first, const QString& second);
QString serialMissingError(const QString& option);
QString allWithSerialError();
QString noCommandError();
// Several ready headsets and neither --serial nor --all; each followed by the headsets' lines.
QString severalReadyError(int ready);
// --all and no headset ready among several devices; headsets: how many may be headsets.
QString noReadyAmongError(int devices, int headsets);
// A device of those lines: serial, state, model.
QString listingLine(const QString& serial, const QString& state, const QString& model);

// One device of "status": model, serial, adb's state, the viewer on it, its battery and its free
// space, tab-separated, so that a script can cut the fields; viewerKnown false: not asked (the
// device is not ready), and then its figures are not shown either.
QString statusLine(const QString& model, const QString& serial, const QString& state,
                   bool viewerKnown, const InstalledVersion& viewer,
                   const HeadsetGauges& gauges = HeadsetGauges());
QString noDevicesLine();
QString serialNotListedLine(const QString& serial);
QString adbNotWorkingStatusLine(const QString& reason);

// The removal question on a terminal, answered by a line; and what an uninstall without one says.
QString removalPrompt(const QString& serial);
QString removalNeedsYesLine();
// The one question for several headsets, each by its name.
QString removalPromptSeveral(const QStringList& names);
// Some of them left while it was open: the question, asked again, is for the rest.
QString removalQuestionChangedLine(int left);

// The progress line on a terminal: the step under way, or the share of the package sent.
QString waitingProgressText(const QString& what, qint64 elapsedMs);
QString sendingStepText();
QString removingStepText();
QString transferProgressText(qint64 sent, qint64 total, qint64 elapsedMs);
// A run on several headsets on one line: each one at work, those waiting and those finished.
struct HeadsetAtWork
{
    // Bytes read of the package and its size; sent below 0 or total 0: not measured.
    qint64 sent = -1;
    qint64 total = 0;
};
QString severalProgressText(int headsets, const QList<HeadsetAtWork>& atWork, int finished,
                            qint64 elapsedMs);

QString interruptedLine();
