#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A delivered program folder in a temporary directory: bin/, libexec/adb (the scripted fake adb)
// and Resources/VormixVRViewer.apk. The fake reads its plan from libexec/adb-plan and journals
// every run to libexec/adb-journal.
class DeliveredFolder
{
public:
    enum Content
    {
        Nothing = 0,
        Adb = 1,
        Apk = 2,
        Both = Adb | Apk
    };

    // A folder that cannot be laid out stops the whole test program: nothing after it would mean
    // anything.
    explicit DeliveredFolder(int content = Both);

    QString root() const { return dir.path(); }
    QString binDir() const { return dir.path() + "/bin"; }
    QString adbFile() const { return dir.path() + "/libexec/adb"; }
    QString apkFile() const { return dir.path() + "/Resources/VormixVRViewer.apk"; }

    // Puts a link to another adb (the real client) at libexec/adb, and a real package in place.
    // The set-up steps tell whether they worked; a test stops on false (QVERIFY in a helper
    // would only leave the helper).
    [[nodiscard]] bool linkAdb(const QString& program) const;
    [[nodiscard]] bool copyApk(const QString& package) const;

    // Enters bin/ as the program's main does, so that a window made next works on this folder.
    [[nodiscard]] bool enter() const;

    [[nodiscard]] bool writePlan(const QString& plan) const;
    // An empty file beside the fake, for a plan's wait_for_file.
    [[nodiscard]] bool makeFile(const QString& name) const;
    // Every adb run of the flows so far, each as its argument list, and their process ids. The
    // status tracker's runs (version, track-devices, devices -l) are left out; allRuns() has them.
    QList<QStringList> journal() const;
    QList<qint64> pids() const;
    QList<QStringList> allRuns() const;
    // Every run's start and end in the order they came: "start" or "end", then its arguments.
    QList<QStringList> events() const;

private:
    QTemporaryDir dir;
};

// A tracking that gives no listing for longer than a test lasts. Without it the fake's tracking
// ends at once, the tracker finds no server at the test's address, and a long run under way at
// that moment is told that adb's server stopped: right for a real server, noise for the fake.
QString quietTrackingPlan();

// A plan in which adb lists one authorised headset with the given serial.
QString oneHeadsetPlan(const QString& serial = QStringLiteral("1WMHH812345678"));

class CVormixOculusQuest;

// What one click on a button of the dialog added: its log lines and its adb runs.
struct ClickResult
{
    QStringList lines;
    QList<QStringList> runs;
};
// The click starts its flow; these wait for the verdict (at most verdictLimitMs). The log lines
// that the click added:
QStringList clickAndRead(CVormixOculusQuest& dialog, const char* buttonName);
// and its adb runs besides:
ClickResult clickAndWatch(CVormixOculusQuest& dialog, const DeliveredFolder& folder,
                          const char* buttonName);
constexpr int verdictLimitMs = 60000;
// True once no flow runs (at most verdictLimitMs): a click's flow has told its verdict.
[[nodiscard]] bool flowEnded(CVormixOculusQuest& dialog);

// From now on, every question before Uninstall is answered with a click on its Remove button (or
// on Cancel), once the question is on the window; a window not shown gets the answer without it.
void answerRemovalQuestions(CVormixOculusQuest& dialog, bool removeIt = true);

// A shown window first wakes adb with a listing of its own; a click during it waits for its end
// and returns at once. True once that run has ended, so that a click runs its flow on the spot.
[[nodiscard]] bool wakeUpEnded(CVormixOculusQuest& dialog);

bool processIsAlive(qint64 pid);

// The first run among these that is no listing and does not begin with "-s" and a serial (an
// empty serial is any device to adb), joined by blanks; empty when every run names its headset.
QString runWithoutHeadset(const QList<QStringList>& runs);

// The status tracker's adb runs, which come and go beside the flows'.
bool isTrackerRun(const QStringList& run);
