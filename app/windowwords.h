#pragma once

#include "devicekind.h"
#include "flowoutcome.h"
#include "packageoperation.h"

#include <QDate>
#include <QString>

struct ApkManifest;
struct CopyFacts;
struct InstalledVersion;

// The sentences that the window itself writes; the flows' and adb's are in their own layers.
// The first line; with the demo's scenario, it says that the headset is simulated.
QString startingLine(const QString& demoScenario = QString());
QString lookingForHeadsetText();
// A help page that no web browser took; its address, so that the user can copy it.
QString cannotOpenHelpLine(const QString& name, const QString& address);
QString videoName();
QString guideName();
// The log's context menu entries, and the lines that tell where the report went.
QString copyReportText();
QString saveReportText();
// The progress row: a click's step and the time so far; a long run's stages; the share sent
// beside the bar.
QString waitingText(const QString& what, const QString& elapsed);
QString sendingPackageText();
QString installingText(const QString& elapsed);
QString installingOnHeadsetText(const QString& elapsed);
QString removingViewerText(const QString& elapsed);
QString shareText(int percent, const QString& transfer);
// The progress row after Escape or the window manager's close during a run.
QString closingAfterVerdictText(const QString& elapsed);
// The progress row when adb has kept a click's step waiting, and what that may mean.
QString notAnsweredText(const QString& what, qint64 seconds);
QString notAnsweredMeaning();
QString reportCopiedLine();
// The file chooser's title and the name it suggests, with the day.
QString saveReportTitle();
QString reportFileName(const QDate& day);
// The file's path as the report words it ("~/report.txt").
QString reportSavedLine(const QString& path);
QString reportNotSavedLine(const QString& path, const QString& reason);

// The window of a second start whose first copy does not answer.
QString alreadyRunningTitle();
QString alreadyRunningHeadline();
QString alreadyRunningDetails(qint64 otherProcessId);
// What a second start says on its terminal.
QString broughtToFrontLine(qint64 otherProcessId);
QString doesNotAnswerLine(qint64 otherProcessId);
QString runsElsewhereLine(const CopyFacts& other);

// The mark of a window whose headset is the demo's, and what it means.
QString simulatedHeadsetMarkText();
QString simulatedHeadsetDetails(const QString& demoScenario);

// The question before Uninstall deletes anything.
QString removalQuestionHeadline();
QString removalQuestionDetails();
// The headset it names, from outside texts made fit for it: "Headset: Quest 2, serial 1WMH…78";
// without a model, the serial alone.
QString removalQuestionHeadsetText(const QString& model, const QString& serial);
QString removalQuestionUnknownHeadsetText();
// The question for several headsets: how many, each on a line of its own ("Quest 2, serial
// 1WMH…78"), how many more beyond those it names, and what it deletes on each.
QString removalQuestionSeveralHeadline(int headsets);
QString removalQuestionListedHeadsetText(const QString& model, const QString& serial);
QString removalQuestionMoreHeadsetsText(int more);
QString removalQuestionSeveralDetails();
QString cancelRemovalText();
QString removeViewerText();
QString removeViewerAccessibleName();

// The headset's system in the report: "Android API level 29".
QString headsetSystemText(int sdkLevel);

// What the status line adds to a ready headset: the viewer on it against the one this program
// brings (its manifest, when it could be read).
QString viewerStatusText(const InstalledVersion& viewer, const ApkManifest& shipped);

// The list that stands in place of the status line with two or more devices listed.
// Its title: how many rows, how many of them unplugged, and whether the list scrolls.
QString headsetRowsTitle(int rows, int departed, bool scrolls);
// A device's state in its row from adb's word and its kind: "ready", or what to do.
QString headsetRowStateText(const QString& state, DeviceKind kind);
// The viewer on a ready headset, short: "viewer 1.0", "no viewer", "viewer 0.9, older".
QString headsetRowViewerText(const InstalledVersion& viewer, const ApkManifest& shipped);
// The USB port as adb names it ("usb:1-1.2"); empty for a device without one.
QString headsetRowPortText(const QString& usb);
// A row whose device is no longer listed, after its verdict if it has one.
QString headsetRowDepartedText(const QString& verdict = QString());
// A headset's own run: waiting for its turn at the transfers, the package's share and the time left
// (each -1 while unknown), the headset installing it, the removal.
QString headsetRowTurnText(int atOnce);
QString headsetRowSendingText(int percent, qint64 secondsLeft);
QString headsetRowInstallingText();
QString headsetRowRemovingText();
// The verdict's word, with the failure's own word where the run gave one.
QString headsetRowVerdictText(PackageOperation operation, FlowOutcome outcome, const QString& word);
