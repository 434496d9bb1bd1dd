#pragma once

#include <QString>

// The sentences that the window itself writes; the flows' and adb's are in their own layers.
QString startingLine();
QString lookingForHeadsetText();
// A help page that no web browser took; its address, so that the user can copy it.
QString cannotOpenHelpLine(const QString& name, const QString& address);
QString videoName();
QString guideName();
// The log's context menu entry, and the line that tells where the report went.
QString copyReportText();
// The progress row when adb has kept a click's step waiting, and what that may mean.
QString notAnsweredText(const QString& what, qint64 seconds);
QString notAnsweredMeaning();
QString reportCopiedLine();
