#pragma once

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

// What the status line adds to a ready headset: the viewer on it against the one this program
// brings (its manifest, when it could be read).
QString viewerStatusText(const InstalledVersion& viewer, const ApkManifest& shipped);
