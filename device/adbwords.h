#pragma once

#include "adbresult.h"
#include "devicelines.h"
#include "headsetstatus.h"

#include <QString>

// Every sentence about adb and the headset that a user reads, in the log or the status line.

// Longest piece of adb's text that a log line shows; the debug log has all of it.
constexpr int logTextLimit = 1000;

// The text cut to at most limit characters, with a note of how much was left out.
QString cutForLog(const QString& text, int limit = logTextLimit);

// Why the run itself failed (not started, an answer too long to read, crashed, timed out, stopped,
// exited with a code other than 0), with adb's own words; empty when it ran and exited with 0.
QString adbRunProblem(const AdbRunResult& run);

// The log line for a discovery run that did not find one usable headset, or an empty text when
// it did. The checks keep their order: adb itself, several devices, the device's state, none.
QString deviceProblemLine(const AdbRunResult& run, const DeviceListing& listing);

// The log line for a query or discovery whose run failed.
QString adbNotWorkingLine(const QString& problem);

// Why the clean-up run left some of the viewer's data on the headset (the first path that rm
// could not remove for another reason than that it was missing, when rm names one), or an empty
// text. Missing paths alone make rm exit with 1, so the exit code is not a failure by itself.
QString cleanupProblem(const AdbRunResult& run);
// The clean-up's run itself failed (adb, the connection, the shell), as against rm's own words on
// a path: how much of the data it deleted is not known.
bool cleanupRunFailed(const AdbRunResult& run);

// Why an install or removal failed, in the words best suited to the log, or an empty text when it
// succeeded. Any text on the error stream counts as a failure, even after a successful run, and so
// does a run that never started, whose answer was too long to read, crashed, timed out, was
// stopped, or exited with a code other than 0. A run that ended well but without the headset's
// "Success" is a failure too: the headset may never have answered.
QString runFailureText(const AdbRunResult& run);

// The status line; model is what "adb devices -l" reported for a ready headset, if anything.
// The devices as a person can tell them apart: "Quest 2 1WMHH812345678" where the model is
// known, "R58M123 (unauthorized)" where the device is not ready; a long list ends in how many more.
QString devicesNamed(const QList<DeviceLine>& devices);

QString headsetStatusText(const HeadsetStatus& status, const QString& model);

// Why the status tracker cannot follow adb's device list.
class TransferEstimate;
struct AdbFolderTrouble;
struct AdbServerCheck;

// The status line's words after "adb is not working: "; empty when the client may run.
QString serverCheckStatusDetail(const AdbServerCheck& check);
// The log line for a click that cannot go on; empty when the client may run.
QString serverCheckClickLine(const AdbServerCheck& check);
// The status line's words after "adb is not working: ", and a click's log line.
QString adbFolderStatusDetail(const AdbFolderTrouble& trouble);
QString adbFolderClickLine(const AdbFolderTrouble& trouble);

enum class TrackerTrouble
{
    NoClientVersion,
    ServerWithoutVersion,
    ForeignServer,
    ServerStopped,
    ServerSilent,
    NoServerThere,
    TrackingEnded,
};
// where: the server's address in words, as AdbServerAddress::where() gives it.
QString trackerTroubleText(TrackerTrouble trouble, const QString& where, int serverVersion = -1);

// Why a run was stopped on purpose.
QString programClosingReason();
QString headsetDisconnectedReason();

// "12.5 of 64.0 MiB, 8.2 MiB/s, 0:07 left"; parts that are unknown are left out.
QString transferText(const TransferEstimate& estimate);
