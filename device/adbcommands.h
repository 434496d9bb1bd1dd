#pragma once

#include "adbresult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// Every argument list the program hands adb, and what the queries' answers mean. The lists name
// no headset; onHeadset() puts "-s SERIAL" before one.
namespace AdbCommand {

QStringList devices();
QStringList devicesLong();
// The client alone answers this; it does not reach for a server.
QStringList version();
QStringList trackDevices();

QStringList storageRoot();
QStringList packageList(const QString& package);

QStringList install(const QString& apkAbsolutePath);
QStringList uninstall(const QString& package);
// adb hands the paths to the headset's shell unquoted; the caller vouches for them. The shell
// writes cleanupEndMarker once rm has ended: adb ends the same, silent and with 0, when the
// headset goes away in the middle.
QStringList removePaths(const QStringList& paths);
constexpr char cleanupEndMarker[] = "cleanup-ended";

// The questions of headsetfacts.h; adb joins the words after "shell" with blanks for the
// headset's shell.
QStringList packageDump(const QString& package);
QStringList sdkLevel();
QStringList dataFreeSpace();

// Several of the questions in one shell run, so that they cost one round trip: each part's answer
// is followed by a line of its own with the part's exit status. The parts are this program's own
// words, never outside text.
QStringList jointQuestions(const QStringList& parts);
// An Install's questions before the transfer, in this order.
enum InstallQuestion
{
    ViewerDump,
    SystemLevel,
    FreeSpace,
    ViewerPath,
    InstallQuestionCount
};
QStringList installQuestions(const QString& package);
// An Uninstall's questions before its question to the person, in this order.
enum RemovalQuestion
{
    ViewerListed,
    StorageRoot,
    RemovalQuestionCount
};
QStringList removalQuestions(const QString& package);
// The SHA-256 of one file on the headset. The path must pass isPlainHeadsetPath().
QStringList fileDigest(const QString& path);

// One of the above for the given headset: "-s SERIAL" before it. For an empty serial, the one
// adb reaches by default; a flow never asks for that.
QStringList onHeadset(const QString& serial, const QStringList& arguments);

} // namespace AdbCommand

// The viewer query's question to one headset.
QStringList packageDumpArguments(const QString& serial, const QString& packageName);

namespace AdbCommand {

// Whether "pm list packages NAME" listed the package itself. pm filters by substring, so a line
// has to name exactly that package.
bool listsPackage(const QString& listing, const QString& package);

// The storage query's answer as one text, its line breaks dropped.
QString storageRootAnswer(const QByteArray& standardOutput);

// Each part of a jointQuestions() run as if it had been a run of its own: its answer and its exit
// status. A part whose end was not seen, or all of them when the run itself failed, keeps the
// run's failure (or one of its own), so that only its figure stays unknown. Linear in the answer.
QVector<AdbRunResult> jointAnswers(const AdbRunResult& run, int parts);
// What the headset's shell prints for a jointQuestions() run whose parts printed these texts and
// each ended with status 0: the answer that jointAnswers() reads back into the same texts.
QByteArray jointAnswerText(const QStringList& partTexts);

// A path that can stand in single quotes in a shell command as it is: absolute, of letters,
// digits and . _ - + = ~ / only, no "..".
bool isPlainHeadsetPath(const QString& path);

} // namespace AdbCommand
