#pragma once

#include <QDate>
#include <QString>

struct ApkManifest;
struct InstalledVersion;

// The sentences that the window itself writes; the flows' and adb's are in their own layers.
QString startingLine();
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

// The question before Uninstall deletes anything.
QString removalQuestionHeadline();
QString removalQuestionDetails();
QString cancelRemovalText();
QString removeViewerText();
QString removeViewerAccessibleName();

// The headset's system in the report: "Android API level 29".
QString headsetSystemText(int sdkLevel);

// What the status line adds to a ready headset: the viewer on it against the one this program
// brings (its manifest, when it could be read).
QString viewerStatusText(const InstalledVersion& viewer, const ApkManifest& shipped);
