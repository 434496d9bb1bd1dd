// Install and Uninstall without a window: the flows against the scripted adb, heard through their
// signals.

#include "adbcommands.h"
#include "adbsession.h"
#include "apkbuilder.h"
#include "deliveredfolder.h"
#include "flowrunner.h"
#include "flowwords.h"
#include "logview.h"
#include "serverprobe.h"
#include "serverstandin.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <memory>
#include <optional>

// Runs the install and uninstall flows from start to verdict against a scripted adb and checks the
// log lines, the signals and the exact adb runs that result. A test first writes the plan that
// scripts adb's answers, then builds a Flows on the same delivered folder, starts an operation and
// lets the event loop turn until the finished signal arrives. The journal of that folder then
// shows which runs were made and in what order, and it is compared with lists put together by the
// small helpers below. Tests that need a moment in the middle of a flow hold adb back with a file
// it waits for, and create that file later.
Q_DECLARE_METATYPE(LogLevel)
Q_DECLARE_METATYPE(PackageOperation)

using Runs = QList<QStringList>;

namespace {

// Logged once a ready headset has been found and before it is asked anything. A flow that stops at
// the listing therefore lacks this line, while one that stops at the headset's answers has it.
const QString installing = "Installing package, please wait ...";
// The scripted adb answers nothing to the check after Success unless a plan says so.
const QString installed = "Package installed successfully! The headset did not say which version "
                          "it now lists; find it in the headset's library under Unknown Sources.";
// Logged only after the person has agreed to the removal: a cancelled removal never shows it, nor
// does one that finds no viewer on the headset.
const QString uninstalling = "Uninstalling package, please wait ...";
// Promises that the data is gone too, so it is expected only where the headset named a plain
// storage folder and the clean-up did not fail.
const QString uninstalled =
    "Package uninstalled successfully! The viewer's data on the headset was deleted with it.";
// A plan rule is a "run" line with the words the run must begin with, then what adb answers. The
// doubled backslash leaves \n in the plan as two characters, which the scripted adb turns into a
// line end. The rule answers its part even when pm list packages is one of several commands in a
// single shell run.
const QString viewerListed =
    "run -s S1 shell pm list packages\nout=package:com.Vormix.VormixViewer\\n\n";

// The install's questions to the headset before the transfer, in one shell run.
Runs installQueries(const QString& serial)
{
    // Each command is followed at once by an echo of its number and $?, which is the exit code of
    // the command just before it; anything put between the two would report the wrong code. The
    // marks let one output be cut back into four answers. The journal is compared word for word,
    // so the order here (dumpsys, getprop, df, pm path) is part of what the tests fix.
    return {{"-s", serial, "shell",
             "dumpsys package com.Vormix.VormixViewer; echo vormix-part-end-1 $?; "
             "getprop ro.build.version.sdk; echo vormix-part-end-2 $?; "
             "df -k /data; echo vormix-part-end-3 $?; "
             "pm path com.Vormix.VormixViewer; echo vormix-part-end-4 $?"}};
}
// Its check after adb's Success.
Runs checkAfter(const QString& serial)
{
    // The words are separate arguments here, unlike the joined text of the questions, so the
    // journal tells the two apart. A plan rule for dumpsys answers both, which is why tests that
    // need different answers before and after the transfer use a rule that serves once, followed
    // by a lasting one.
    return {{"-s", serial, "shell", "dumpsys", "package", "com.Vormix.VormixViewer"}};
}
// Uninstall's questions before its question to the person, in one shell run.
QStringList removalQueries(const QString& serial)
{
    // Gives a single run rather than a list of runs, so that it can be placed between others
    // inside braces. $EXTERNAL_STORAGE is plain text to C++; the headset's shell is what fills it
    // in.
    return {"-s", serial, "shell",
            "pm list packages com.Vormix.VormixViewer; echo vormix-part-end-1 $?; "
            "echo $EXTERNAL_STORAGE; echo vormix-part-end-2 $?"};
}

// A session and the flows on it, for a delivered folder's files; no window anywhere.
struct Flows
{
    // The spies are attached while the object is built, before a test can call start(), so no
    // signal is missed. The question's spy is also connected before the handler below, so a
    // question is recorded before it is answered.
    explicit Flows(const DeliveredFolder& folder, bool folderUnusable = false)
        : session(&process), flows(&session, {folder.adbFile(), folder.apkFile(), folderUnusable}),
          lines(&flows, &FlowRunner::logLine), busy(&flows, &FlowRunner::busyChanged),
          started(&flows, &FlowRunner::runStarted), runFinished(&flows, &FlowRunner::runFinished),
          finished(&flows, &FlowRunner::finished), questions(&flows, &FlowRunner::removalQuestion)
    {
        // Uninstall's question, answered as a person would; unset, it stays open.
        QObject::connect(&flows, &FlowRunner::removalQuestion, &flows, [this] {
            // The answer is given from inside the runner's own signal, so each test that leaves
            // removeAnswer alone also checks that answerRemoval() can be called that early. A test
            // that needs the question to stay open must reset the value before start().
            if (removeAnswer) {
                flows.answerRemoval(*removeAnswer);
            }
        });
        // The long run's adb, while it runs.
        QObject::connect(&flows, &FlowRunner::runStarted, &flows,
                         [this] { longRunProcess = session.processId(); });
    }

    // Reads the first verdict recorded, and needs one to be there: first() on an empty list is not
    // allowed. Callers wait for finished before they ask. A cancelled removal counts as not
    // succeeded, since its outcome is not Done.
    bool succeeded() const
    {
        return finished.first().at(2).value<FlowOutcome>() == FlowOutcome::Done;
    }

    // Gives the texts of the lines logged since this object was built, so a test with two flows
    // must skip those of the first. The signal's first argument is the level and the second the
    // text; layout marks are taken out so that the expected lines can be written as plain words.
    QStringList texts() const
    {
        QStringList result;
        for (const QList<QVariant>& line : lines) {
            result << withoutLayoutMarks(line.at(1).toString());
        }
        return result;
    }

    // The order of these members matters: the session keeps a pointer to the process, the runner
    // one to the session, and the spies watch the runner. Members are built from top to bottom and
    // destroyed from bottom to top, so what is pointed at outlives what points at it.
    ChildProcess process;
    AdbSession session;
    FlowRunner flows;
    QSignalSpy lines;
    QSignalSpy busy;
    QSignalSpy started;
    QSignalSpy runFinished;
    QSignalSpy finished;
    QSignalSpy questions;
    // True answers Remove and false answers Cancel. It starts as true so that tests about other
    // things run through the question without a pause.
    std::optional<bool> removeAnswer = true;
    // Taken at the moment runStarted is told, because later runs of the same session have
    // processes of their own. It stays 0 when a flow ends before its long run.
    qint64 longRunProcess = 0;
};

} // namespace

// Qt Test calls each private slot as a test, with initTestCase() ahead of them; a slot whose name
// ends in _data supplies the rows for the test of the same name. Each test builds its own
// delivered folder and session, so no journal, plan or remembered package passes from one test or
// row to the next.
class TestFlows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startReturnsAtOnceAndTheStepsFollowTheSession();
    void verdicts_data();
    void verdicts();
    void givenHeadsetAmongSeveral_data();
    void givenHeadsetAmongSeveral();
    void oneFlowAtATime();
    void flowAskedForDuringTheWakeUpStartsAfterIt();
    void closeStopsTheRunAndTellsNothingMore();
    void headsetAskedBeforeAndAfterTheTransfer_data();
    void headsetAskedBeforeAndAfterTheTransfer();
    void secondClickRemembersWhatTheHeadsetHolds_data();
    void secondClickRemembersWhatTheHeadsetHolds();
    void removalWaitsForTheAnswer_data();
    void removalWaitsForTheAnswer();
    void gateDecidesWhetherAdbRuns_data();
    void gateDecidesWhetherAdbRuns();
    void wakeUpHeldBackRunsNothing();
    void installThatStopsReadingIsStopped_data();
    void installThatStopsReadingIsStopped();
    void serverGoneDuringTheRunIsTold_data();
    void serverGoneDuringTheRunIsTold();
    void noRunForAHeadsetNotListedReady_data();
    void noRunForAHeadsetNotListedReady();
    void listingTheTrackerHoldsIsNotAskedAgain_data();
    void listingTheTrackerHoldsIsNotAskedAgain();
    void headsetReplacedDuringTheQuestionIsToldFromTheTrackersListing();
    void questionsTheStatusAnsweredAreNotAskedAgain_data();
    void questionsTheStatusAnsweredAreNotAskedAgain();
    void packageReplacedAfterTheChecksIsCheckedAgain();
    void packageReplacedDuringTheQuestionsIsNotTheOneSentBefore();
};

void TestFlows::initTestCase()
{
    // Has to happen before the first Flows is built, as its spies record arguments of these three
    // types and QSignalSpy can keep only types the meta-type system knows. The names are spelled
    // as in the signals' signatures.
    qRegisterMetaType<LogLevel>("LogLevel");
    qRegisterMetaType<PackageOperation>("PackageOperation");
    qRegisterMetaType<FlowOutcome>("FlowOutcome");
}

// No step waits on the spot: start() is back before adb has answered anything.
void TestFlows::startReturnsAtOnceAndTheStepsFollowTheSession()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") + "run -s S1 install\nout=Success\\n\n"));
    Flows flows(folder);

    // The checks from here to the wait run without a turn of the event loop, so they see just what
    // start() did by itself: the flow is busy, adb has been launched and busyChanged(true) has
    // been told.
    QVERIFY(flows.flows.start(PackageOperation::Install));
    QVERIFY(flows.flows.isBusy());
    QVERIFY(flows.session.isRunning());
    // No line yet, because the first one depends on adb's listing, and that can only be read once
    // the event loop turns.
    QCOMPARE(flows.lines.size(), 0);
    QCOMPARE(flows.busy.size(), 1);
    QCOMPARE(flows.busy.first().first().toBool(), true);

    // wait() turns the event loop until the next finished signal. That signal cannot have come
    // earlier, since the loop has not run since start().
    QVERIFY(flows.finished.wait(10000));
    QCOMPARE(flows.texts(), QStringList({installing, installed}));
    QCOMPARE(flows.lines.last().first().value<LogLevel>(), LogLevel::Success);
    QCOMPARE(flows.busy.size(), 2);
    QCOMPARE(flows.busy.last().first().toBool(), false);
    QCOMPARE(flows.finished.first().at(0).value<PackageOperation>(), PackageOperation::Install);
    QCOMPARE(flows.succeeded(), true);
    // The long run is told with the headset it works on and adb's process.
    QCOMPARE(flows.started.size(), 1);
    QCOMPARE(flows.started.first().at(0).value<PackageOperation>(), PackageOperation::Install);
    QCOMPARE(flows.started.first().at(1).toString(), QString("S1"));
    // Process ids are recorded in the order of the runs: 0 and 1 are the two listings, 2 the
    // questions, and 3 the install. The id caught at runStarted must be that fourth one, which
    // shows that the signal came while the install's adb was the current process.
    QCOMPARE(flows.longRunProcess, folder.pids().value(3));
    QCOMPARE(flows.runFinished.size(), 1);
    QCOMPARE(flows.flows.headset(), QString("S1"));
    // adb is handed the absolute path, so the expected run has to be built from the same form.
    const QString apk = QFileInfo(folder.apkFile()).absoluteFilePath();
    // The whole course of a good install, in five runs: two listings, the questions in one run,
    // the transfer and the check after it. Other tests count on this number when they expect five
    // runs or pick one by its index.
    const Runs expected = Runs({{"devices"}, {"devices"}}) + installQueries("S1") +
                          Runs{{"-s", "S1", "install", "-r", apk}} + checkAfter("S1");
    QCOMPARE(folder.journal(), expected);
}

void TestFlows::verdicts_data()
{
    // Enum values travel through the table as int and are cast back in the test.
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<bool>("folderUnusable");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("lastLevel");
    QTest::addColumn<bool>("succeeded");
    // How often runStarted is told. It is 0 where the flow ends before adb's install or uninstall,
    // even if the verdict is a success.
    QTest::addColumn<int>("longRuns");

    const int install = int(PackageOperation::Install);
    const int uninstall = int(PackageOperation::Uninstall);
    const int success = int(LogLevel::Success);
    const int error = int(LogLevel::Error);
    // A headset listed ready that also lists the viewer, which a removal needs in order to get as
    // far as its question.
    const QString ready = oneHeadsetPlan("S1") + viewerListed;

    // A refusal still counts as one long run, since adb did start the transfer. adb's line end is
    // kept in the message, which is why the expected text has a \n before the advice.
    QTest::newRow("install refused by the headset")
        << install
        << oneHeadsetPlan("S1") +
               "run -s S1 install\nout=Failure [INSTALL_FAILED_OLDER_SDK]\\n\nexit=1\n"
        << false
        // adb's words as adb wrote them; the log makes one line of them.
        << QStringList{installing, "Error installing Package: Failure [INSTALL_FAILED_OLDER_SDK]\n "
                                   "-> The headset's system software is too old for the viewer. "
                                   "Please update the headset's software and try again."}
        << error << false << 1;
    // The listing holds its header and nothing else. The flow ends there, before the line that
    // says an install is under way and before any run on a headset.
    QTest::newRow("no headset")
        << install << "run devices\nout=List of devices attached\\n\\n\n"
        << false
        << QStringList{"Cannot find the Oculus Quest headset! -> Please make sure that it is "
                       "connected and has USB debugging enabled."}
        << error << false << 0;
    // The plan offers a ready headset on purpose: what stops the flow is the folder alone, and the
    // test also demands an empty journal for this row.
    QTest::newRow("a folder that cannot be entered")
        << install << oneHeadsetPlan("S1") << true
        << QStringList{"Error: Cannot enter the program's own folder, so adb is not run! -> Please "
                       "move the program's folder to a shorter path whose names are plain letters "
                       "and digits, and start it again."}
        << error << false << 0;
    // There is no rule for pm list packages, so the headset's list comes back empty. That ends as
    // a success with no question, no "please wait" line and no long run: what the person wanted is
    // already so.
    QTest::newRow("removal of a viewer that is not there")
        << uninstall << oneHeadsetPlan("S1") << false
        << QStringList{"Package is already uninstalled!"} << success << true << 0;
    // The headset's own name for its storage, /sdcard, is plain, so the clean-up can run before
    // the uninstall and the verdict may say that the data went too. In the rule, \s stands for a
    // space.
    QTest::newRow("removal with its clean-up")
        << uninstall
        << ready + "run -s S1 shell echo\\s$EXTERNAL_STORAGE\nout=/sdcard\\n\n" +
               "run -s S1 uninstall\nout=Success\\n\n"
        << false << QStringList{uninstalling, uninstalled} << success << true << 1;
    // The removal itself worked, yet the data stayed: the verdict is an error.
    QTest::newRow("removal whose headset names no plain storage folder")
        << uninstall
        << ready + "run -s S1 shell echo\\s$EXTERNAL_STORAGE\nout=/sd card\\n\n" +
               "run -s S1 uninstall\nout=Success\\n\n"
        << false
        << QStringList{uninstalling,
                       "Package uninstalled successfully! The viewer's data was left on the "
                       "headset: the headset named \"/sd card\" as its storage folder, which is "
                       "not a plain folder."}
        << error << false << 1;
}

void TestFlows::verdicts()
{
    QFETCH(int, operation);
    QFETCH(QString, plan);
    QFETCH(bool, folderUnusable);
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(plan));
    Flows flows(folder, folderUnusable);

    QVERIFY(flows.flows.start(PackageOperation(operation)));
    // Polls while the event loop turns, so it also passes when the verdict came at once. The
    // folder row may do so, as it has no adb to wait for.
    QTRY_COMPARE_WITH_TIMEOUT(flows.finished.size(), 1, 30000);

    QTEST(flows.texts(), "lines");
    // Comes after the comparison of the texts, which ends the test on a mismatch. Each row expects
    // at least one line, so last() has something to read.
    QTEST(int(flows.lines.last().first().value<LogLevel>()), "lastLevel");
    QTEST(flows.succeeded(), "succeeded");
    QTEST(int(flows.started.size()), "longRuns");
    // Every long run that was announced must also be told as ended, in failures as well; where
    // none started, both counts are 0.
    QCOMPARE(flows.runFinished.size(), flows.started.size());
    QVERIFY(!flows.flows.isBusy());
    // Exactly two changes, to busy and back. A flow that flickered between its steps would show
    // more.
    QCOMPARE(flows.busy.size(), 2);
    if (folderUnusable) {
        QVERIFY2(folder.journal().isEmpty(), "no adb is run from a folder that is not the own");
    }
    QCOMPARE(runWithoutHeadset(folder.journal()), QString());
}

void TestFlows::givenHeadsetAmongSeveral_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("headset");
    QTest::addColumn<QStringList>("lines");
    // Each entry is the beginning of a run rather than all of it: the package's path after "-r"
    // and the folders after "rm -r" are left open.
    QTest::addColumn<Runs>("runs");

    QTest::newRow("install on S2")
        << int(PackageOperation::Install) << "S2" << QStringList{installing, installed}
        << Runs{{"devices"}, {"devices"}} + installQueries("S2") +
               Runs{{"-s", "S2", "install", "-r"}} + checkAfter("S2");
    // The listing is read a second time after the person's answer and before the first change.
    // Then the clean-up goes ahead of the uninstall.
    QTest::newRow("removal from S2")
        << int(PackageOperation::Uninstall) << "S2" << QStringList{uninstalling, uninstalled}
        << Runs{{"devices"},
                removalQueries("S2"),
                {"devices"},
                {"-s", "S2", "shell", "rm", "-r"},
                {"-s", "S2", "uninstall", "com.Vormix.VormixViewer"}};
    // The one it is given is not ready; the others do not stand in for it.
    QTest::newRow("a given headset that waits for its prompt")
        << int(PackageOperation::Install) << "S3"
        << QStringList{"Device is NOT Authorized! -> Please allow USB debugging on the Oculus "
                       "Quest headset and try again."}
        << Runs{{"devices"}};
    QTest::newRow("a given headset that is not there")
        << int(PackageOperation::Install) << "S9"
        << QStringList{"Cannot find the Oculus Quest headset! -> Please make sure that it is "
                       "connected and has USB debugging enabled."}
        << Runs{{"devices"}};
}

// Several devices are no trouble when the flow is told which headset it works on.
void TestFlows::givenHeadsetAmongSeveral()
{
    QFETCH(int, operation);
    QFETCH(QString, headset);
    QFETCH(Runs, runs);
    DeliveredFolder folder;
    // S1 and S2 are ready and S3 waits for its prompt. The rules name S2 alone, and a run sent to
    // another serial would not match the expected beginnings. There is no rule for install or
    // uninstall: the scripted adb answers those with Success by itself.
    QVERIFY(folder.writePlan(
        "run devices\nout=List of devices attached\\nS1\\tdevice\\nS2\\tdevice\\nS3\\t"
        "unauthorized\\n\\n\n"
        "run -s S2 shell pm list packages\nout=package:com.Vormix.VormixViewer\\n\n"
        "run -s S2 shell echo\\s$EXTERNAL_STORAGE\nout=/sdcard\\n\n"));
    Flows flows(folder);

    QVERIFY(flows.flows.start(PackageOperation(operation), headset));
    QTRY_COMPARE_WITH_TIMEOUT(flows.finished.size(), 1, 30000);
    QTEST(flows.texts(), "lines");
    const Runs journal = folder.journal();
    // Checked ahead of the loop for two reasons: it keeps journal[i] in range, and it catches an
    // extra run at the end, which comparing beginnings could not show.
    QCOMPARE(journal.size(), runs.size());
    for (int i = 0; i < runs.size(); ++i) {
        // mid(0, n) cuts the actual run to the length of the expected beginning; a run shorter
        // than that stays short and fails the comparison.
        QCOMPARE(journal[i].mid(0, runs[i].size()), runs[i]);
    }
    QCOMPARE(runWithoutHeadset(journal), QString());
}

void TestFlows::oneFlowAtATime()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") + viewerListed));
    Flows flows(folder);

    QVERIFY(flows.flows.start(PackageOperation::Install));
    // A refused start() returns false and leaves nothing queued: after the verdict the log holds
    // the lines of one flow only.
    QVERIFY(!flows.flows.start(PackageOperation::Uninstall));
    QVERIFY(!flows.flows.start(PackageOperation::Install));
    // A wake-up during a flow does nothing. It would add a listing of its own, and the journal
    // would then hold six runs instead of the install's five.
    flows.flows.wakeUp();
    QVERIFY(flows.finished.wait(10000));
    QCOMPARE(flows.texts(), QStringList({installing, installed}));
    QCOMPARE(folder.journal().size(), 5);

    // Once the verdict is in, the next flow is taken.
    QVERIFY(flows.flows.start(PackageOperation::Uninstall));
    QVERIFY(flows.finished.wait(10000));
    // The first flow left two lines, so the third is the removal's first.
    QCOMPARE(flows.texts().mid(2).first(), uninstalling);
    // Runs 0 to 4 belong to the install. The removal starts at index 5 with a fresh listing and
    // its questions; it does not reuse what the install learned.
    QCOMPARE(folder.journal().mid(5, 2), Runs({{"devices"}, removalQueries("S1")}));
}

void TestFlows::flowAskedForDuringTheWakeUpStartsAfterIt()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(
        "run devices\nout=List of devices attached\\n\nwait_for_file=release\ntimes=1\n" +
        oneHeadsetPlan("S1")));
    Flows flows(folder);

    flows.flows.wakeUp();
    // The wake-up runs adb without making the runner busy, so a click that comes now is still
    // accepted.
    QVERIFY(flows.session.isRunning());
    QVERIFY(!flows.flows.isBusy());
    // Accepted although adb is occupied. The runner is busy from this moment, so the place is
    // taken and the next start() is refused, even though the flow's first step has to wait for the
    // wake-up's run.
    QVERIFY(flows.flows.start(PackageOperation::Install));
    QVERIFY(flows.flows.isBusy());
    QCOMPARE(flows.busy.size(), 1);
    QVERIFY(!flows.flows.start(PackageOperation::Uninstall));
    // One run only: the wake-up's listing, held by its rule until the file "release" exists. That
    // rule serves once, so the later listings get the ready headset from the rules behind it.
    QTRY_COMPARE_WITH_TIMEOUT(folder.journal().size(), 1, 30000);
    QCOMPARE(flows.lines.size(), 0);

    // Creating the file is enough, its content does not matter. The scripted adb looks for the
    // names given in wait_for_file in the folder's libexec.
    QFile release(folder.root() + "/libexec/release");
    QVERIFY(release.open(QIODevice::WriteOnly));
    QVERIFY(flows.finished.wait(10000));
    QCOMPARE(flows.texts(), QStringList({installing, installed}));
    // The wake-up's listing plus the five runs of an install.
    QCOMPARE(folder.journal().size(), 6);
    // With the wake-up at index 0, the flow's listings at 1 and 2 and its questions at 3, the
    // install is at 4. Its third word, after "-s" and the serial, is the command.
    QCOMPARE(folder.journal().value(4).value(2), QString("install"));
}

// The program ends during the long run: adb is stopped and reaped, and no verdict follows.
void TestFlows::closeStopsTheRunAndTellsNothingMore()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") +
                             "run -s S1 install\nout=Success\\n\nwait_for_file=release\n"));
    Flows flows(folder);

    QVERIFY(flows.flows.start(PackageOperation::Install));
    // Waits until the transfer's adb is running. The file it waits for is never created in this
    // test, so it cannot end by itself before close().
    QVERIFY(flows.started.wait(10000));
    const qint64 adb = flows.longRunProcess;
    flows.flows.close();

    // Checked without a turn of the event loop in between: close() has stopped the flow and ended
    // adb by the time it returns.
    QVERIFY(!flows.flows.isBusy());
    QVERIFY(flows.session.isClosed());
    QVERIFY2(!processIsAlive(adb), "the install's adb was reaped");
    // Closing is final: a session that has been closed takes no further flow.
    QVERIFY(!flows.flows.start(PackageOperation::Install));
    // Gives signals that were still queued the chance to arrive. Without it, a verdict told late
    // would go unnoticed by the two checks below.
    QTest::qWait(50);
    QCOMPARE(flows.texts(), QStringList{installing});
    QCOMPARE(flows.finished.size(), 0);
}

namespace {

// "dumpsys package" as a headset answers it, in the plan's escapes.
QString dumpOf(int versionCode, const QString& versionName)
{
    // The version code fills %1 and the version name %2: dumpOf(5, "1.5") holds "versionCode=5
    // minSdk=29" and "versionName=1.5". Line ends are written as the plan's \n, so the text fits
    // on a rule's single out= line. Callers may append further lines, as it ends with a line end.
    return QString("Packages:\\n  Package [com.Vormix.VormixViewer] (2d5a1c7):\\n"
                   "    versionCode=%1 minSdk=29 targetSdk=29\\n    versionName=%2\\n")
        .arg(versionCode)
        .arg(versionName);
}
// Has the ~ and = signs found in Android's install folders. The path reaches the headset's shell
// inside single quotes, and the expected sha256sum run is written the same way.
const QString installedApk = "/data/app/~~Yq3w==/com.Vormix.VormixViewer-Lr7Q==/base.apk";
// dumpsys says in words that the package is missing, with no exit code set in the rule. A flow has
// to read the text to tell "not there" from "no answer".
const QString noViewerDump = "Dexopt state:\\n  Unable to find package: com.Vormix.VormixViewer\\n";
// The figure goes into the Available column, in units of 1 KiB. For example, dfOf(6143) is one KiB
// short of 6 MiB, and the flow tells it as 5 MiB: free space is rounded down. 40000000 is roughly
// 38 GiB, plenty for any package here.
QString dfOf(int availableKiB)
{
    return QString("Filesystem 1K-blocks Used Available Use%\\sMounted on\\n"
                   "/dev/block/dm-2 118005576 4209512 %1 4% /data\\n")
        .arg(availableKiB);
}
// Makes one rule for a shell command on S1. With "once" the rule is used up after a single answer
// and the next rule for the same words takes over, so the one-time rule must stand before the
// lasting one. Two dumpsys rules in a row thus give one answer to the questions and another to the
// check.
QString rule(const QString& words, const QString& answer, bool once = false)
{
    return "run -s S1 shell " + words + "\n" + answer + "\n" + (once ? "times=1\n" : "");
}

// The viewer 1.5 (version code 5) as the delivered package, a little over 3 MiB; its SHA-256.
QString writeViewer15(const DeliveredFolder& folder)
{
    // The manifest has to agree with the expected lines: version code 5 is what the headset's
    // figure is compared with, "1.5" is what the log shows, and API level 29 is the limit that a
    // headset at 28 misses.
    testapk::Manifest manifest;
    manifest.package = "com.Vormix.VormixViewer";
    manifest.versionCode = 5;
    manifest.versionName = std::string("1.5");
    manifest.minSdk = 29;
    const std::string package =
        testapk::zip({{"AndroidManifest.xml", testapk::manifestXml(manifest)},
                      {"assets/pad", std::string(3 * 1024 * 1024, 'x')}});
    QFile apk(folder.apkFile());
    // A short write counts as a failure like a file that cannot be opened. The empty text returned
    // then is what callers test before they go on.
    if (!apk.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        apk.write(package.data(), qint64(package.size())) != qint64(package.size())) {
        return QString();
    }
    // The digest is taken from the bytes in memory, the same ones just written, and given as 64
    // lower-case hex digits, the form in which sha256sum prints it. The file is closed when this
    // function returns, before a flow can read it.
    return QCryptographicHash::hash(QByteArray::fromStdString(package), QCryptographicHash::Sha256)
        .toHex();
}

} // namespace

void TestFlows::headsetAskedBeforeAndAfterTheTransfer_data()
{
    // May hold the word DIGEST, which the test replaces with the package's real digest. The table
    // cannot hold that value itself, because the package is written only when the row runs.
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("succeeded");
    // The runs after the discoveries: "questions" (dumpsys, getprop, df and pm path in one),
    // "digest" (sha256sum of the installed base.apk), "install", "check".
    QTest::addColumn<QStringList>("runsAfterDiscovery");

    // API level 32 is above the package's 29, so rows that use this are not stopped by the
    // system's age.
    const QString sdk32 = rule("getprop", "out=32\\n");
    const QString roomy = rule("df", "out=" + dfOf(40000000));
    const QString error = "Error installing Package: ";
    const QString checked = "Package installed successfully! The headset lists Vormix VR Viewer "
                            "1.5 (version code 5): find it in the headset's library under "
                            "Unknown Sources.";
    const QStringList stopped{"questions"};
    const QStringList sent{"questions", "install", "check"};
    // The two answers needed to recognise the package on the headset: where its file lies, and
    // that file's digest. With only the path or only the digest there is nothing to compare.
    const QString held =
        rule("pm path", "out=package:" + installedApk + "\\n") +
        rule("sha256sum\\s'" + installedApk + "'", "out=DIGEST\\s\\s" + installedApk + "\\n");

    // 7 on the headset against 5 in the package: the flow ends after the questions, with no
    // transfer and no check. Uninstalling first is offered to the person, never done by the flow
    // itself.
    QTest::newRow("a newer viewer on the headset")
        << rule("dumpsys", "out=" + dumpOf(7, "2.0")) + sdk32 + roomy
        << QStringList{installing, "The headset holds a newer viewer, 2.0 (version code 7), than "
                                   "the 1.5 (version code 5) this program brings, so nothing was "
                                   "installed! -> Please keep the newer viewer, or click "
                                   "Uninstall first, which also deletes the viewer's saved data "
                                   "on the headset, and then Install."}
        << false << stopped;
    // 28 is below the 29 the package asks for. The answer ends in \r\n, so the carriage return
    // must not keep the number from being read.
    QTest::newRow("a system older than the package's minimum")
        << rule("dumpsys", "out=" + noViewerDump) + rule("getprop", "out=28\\r\\n") + roomy
        << QStringList{installing, "The headset's system software (Android API level 28) is older "
                                   "than the viewer needs (API level 29), so nothing was "
                                   "installed! -> Please update the headset's software in its "
                                   "settings and click Install again."}
        << false << stopped;
    // The package is 3 MiB and a little: about 7 MiB are needed.
    QTest::newRow("too little free space")
        << rule("dumpsys", "out=" + dumpOf(3, "1.0")) + sdk32 + rule("df", "out=" + dfOf(6143))
        << QStringList{installing, "The headset has 5 MiB free, and the viewer needs about 7 MiB, "
                                   "so nothing was installed! -> Please free some space on the "
                                   "headset, for example by removing apps or videos you no "
                                   "longer need, and click Install again."}
        << false << stopped;
    // The first dumpsys fails, getprop gives an empty line and df an error instead of its table. A
    // figure that cannot be read is no obstacle: the package is sent. The second dumpsys rule then
    // answers the check, so the version can still be named at the end.
    QTest::newRow("no figure can be read")
        << rule("dumpsys", "err=error: closed\\n\nexit=1", true) +
               rule("dumpsys", "out=" + dumpOf(5, "1.5")) + rule("getprop", "out=\\n") +
               rule("df", "out=df: /data: Permission denied\\n")
        << QStringList{installing, checked} << true << sent;
    // An equal version code is not an obstacle either. Nothing here answers pm path, so there is
    // no file whose digest could be asked for, and the package is sent again.
    QTest::newRow("the same version again")
        << rule("dumpsys", "out=" + dumpOf(5, "1.5")) + sdk32 + roomy
        << QStringList{installing, checked} << true << sent;
    // Version code, path and digest all agree, so the transfer is skipped. The check after still
    // runs, and the flow ends with the same closing line as a real install.
    QTest::newRow("the very package already held")
        << rule("dumpsys", "out=" + dumpOf(5, "1.5")) + sdk32 + roomy + held
        << QStringList{installing,
                       "The headset already holds this very package (Vormix VR Viewer "
                       "1.5 (version code 5)), so nothing was sent.",
                       checked}
        << true << QStringList{"questions", "digest", "check"};
    // 64 times "e" has the shape of a digest but is not this package's. An equal version code
    // alone does not prove the same file, so it is sent. The QString copy is needed because
    // replace() changes the text it is called on.
    QTest::newRow("the same version code, other bytes")
        << rule("dumpsys", "out=" + dumpOf(5, "1.5")) + sdk32 + roomy +
               QString(held).replace("DIGEST", QString(64, 'e'))
        << QStringList{installing, checked} << true
        << QStringList{"questions", "digest", "install", "check"};
    // A failed sha256sum leaves the question open, and the flow falls back to sending the package.
    // The failure is not shown to the person.
    QTest::newRow("a digest the headset cannot give")
        << rule("dumpsys", "out=" + dumpOf(5, "1.5")) + sdk32 + roomy +
               rule("pm path", "out=package:" + installedApk + "\\n") +
               rule("sha256sum", "err=sha256sum: Permission denied\\n\nexit=1")
        << QStringList{installing, checked} << true
        << QStringList{"questions", "digest", "install", "check"};
    // An older viewer's digest is never asked for: it cannot be this package.
    QTest::newRow("an older viewer with its path")
        << rule("dumpsys", "out=" + dumpOf(3, "1.0"), true) +
               rule("dumpsys", "out=" + dumpOf(5, "1.5")) + sdk32 + roomy + held
        << QStringList{installing, checked} << true << sent;
    // The one dumpsys rule answers both the questions and the check. Before the transfer "not
    // there" is fine; after adb's Success the same words turn the verdict into an error.
    QTest::newRow("a Success that the headset does not list")
        << rule("dumpsys", "out=" + noViewerDump) + sdk32 + roomy
        << QStringList{installing, error + "adb answered Success, but the headset does not list "
                                           "the viewer. -> Please restart the headset and click "
                                           "Install again."}
        << false << sent;
    // Version code 3 before the transfer is merely an older viewer to be replaced. Still 3 after
    // it means the package did not take hold, whatever adb said.
    QTest::newRow("a Success that leaves the older version")
        << rule("dumpsys", "out=" + dumpOf(3, "1.0")) + sdk32 + roomy
        << QStringList{installing, error + "adb answered Success, but the headset lists version "
                                           "1.0 (version code 3), not the 1.5 (version code 5) "
                                           "that was sent. -> Please restart the headset and "
                                           "click Install again."}
        << false << sent;
    // The first rule is used up by the questions, so the check gets adb's error. No answer is not
    // a contradiction: adb's Success stands, and the closing line says that the headset did not
    // name a version.
    QTest::newRow("a check that fails")
        << rule("dumpsys", "out=" + noViewerDump, true) +
               rule("dumpsys", "err=error: closed\\n\nexit=1") + sdk32 + roomy
        << QStringList{installing, installed} << true << sent;
}

// The package that is sent says which version it is and what it needs; the headset is asked
// before a byte is sent, and again after adb's Success.
void TestFlows::headsetAskedBeforeAndAfterTheTransfer()
{
    QFETCH(QString, plan);
    QFETCH(QStringList, runsAfterDiscovery);
    DeliveredFolder folder;
    // The package must be written before the plan, because the plan needs its digest.
    const QString digest = writeViewer15(folder);
    QVERIFY(!digest.isEmpty());
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") + QString(plan).replace("DIGEST", digest)));
    Flows flows(folder);

    QVERIFY(flows.flows.start(PackageOperation::Install));
    QTRY_COMPARE_WITH_TIMEOUT(flows.finished.size(), 1, 30000);

    QTEST(flows.texts(), "lines");
    QTEST(flows.succeeded(), "succeeded");
    // The level of the last line has to agree with the outcome told by the finished signal, so the
    // log's colour and the result cannot drift apart.
    QCOMPARE(flows.lines.last().first().value<LogLevel>(),
             flows.succeeded() ? LogLevel::Success : LogLevel::Error);
    const QString path = QFileInfo(folder.apkFile()).absoluteFilePath();
    // The short names used in the table, each with its full run. value() gives an empty run for a
    // name that is not here, so a misspelt name in a row fails the comparison instead of being
    // passed over.
    const QMap<QString, QStringList> runs{
        {"questions", installQueries("S1").first()},
        {"digest", {"-s", "S1", "shell", "sha256sum '" + installedApk + "'"}},
        {"install", {"-s", "S1", "install", "-r", path}},
        {"check", checkAfter("S1").first()}};
    // Both listings come before the questions in each row, since S1 is ready throughout; the row
    // then adds what follows.
    Runs expected{{"devices"}, {"devices"}};
    for (const QString& name : runsAfterDiscovery) {
        expected.append(runs.value(name));
    }
    QCOMPARE(folder.journal(), expected);
    // An obstacle, or the very package held, stops before the install run: no long run, no byte
    // of the package sent.
    QCOMPARE(flows.started.size(), runsAfterDiscovery.contains("install") ? 1 : 0);
    QVERIFY(!flows.flows.isBusy());
}

void TestFlows::secondClickRemembersWhatTheHeadsetHolds_data()
{
    QTest::addColumn<QString>("firstPlan");
    // "": the second click follows the first; "uninstall": a removal comes in between.
    QTest::addColumn<QString>("between");
    // The plan for the second click; empty: the first one's stays.
    QTest::addColumn<QString>("secondPlan");
    QTest::addColumn<QStringList>("secondLines");
    // The second click's runs after the discoveries, named as in the test above.
    QTest::addColumn<QStringList>("secondRuns");

    const QString at1 = "2026-12-21 17:40:12";
    const QString at2 = "2026-12-21 17:52:30";
    // Adds the update time that the package manager keeps for an installed package. Together with
    // the version code it tells whether the package seen now is the one seen at the last click.
    auto dumpAt = [](const QString& time) {
        return "out=" + dumpOf(5, "1.5") + "    lastUpdateTime=" + time + "\\n";
    };
    // The answers that stay the same in all rows: a recent system, enough space and a path. With
    // these in place, only the version, the update time and the digest decide what the second
    // click does.
    const QString common = rule("getprop", "out=32\\n") + rule("df", "out=" + dfOf(40000000)) +
                           rule("pm path", "out=package:" + installedApk + "\\n");
    const QString hashed =
        rule("sha256sum\\s'" + installedApk + "'", "out=DIGEST\\s\\s" + installedApk + "\\n");
    // A digest that differs from the package's, used to make the first click send it.
    const QString otherBytes = QString(hashed).replace("DIGEST", QString(64, 'e'));
    const QString held = "The headset already holds this very package (Vormix VR Viewer 1.5 "
                         "(version code 5)), so nothing was sent.";
    const QString checked = "Package installed successfully! The headset lists Vormix VR Viewer "
                            "1.5 (version code 5): find it in the headset's library under "
                            "Unknown Sources.";
    const QStringList heldLines{installing, held, checked};
    // Nothing on the headset at the questions; the check after and all later looks list the
    // package just sent.
    const QString sentThere =
        rule("dumpsys", "out=" + noViewerDump, true) + rule("dumpsys", dumpAt(at1)) + common;

    // The first click finds no viewer and sends the package; its check reads version code 5 and
    // the time at1. The second click reads the same two values, so it needs neither the digest nor
    // a transfer.
    QTest::newRow("sent by the first click, the same update time")
        << sentThere << ""
        << "" << heldLines << QStringList{"questions", "check"};
    // Here the first click sends nothing: it learns from the digest that the headset holds the
    // package. That knowledge is kept just like that of a transfer.
    QTest::newRow("hashed by the first click, the same update time")
        << rule("dumpsys", dumpAt(at1)) + common + hashed << ""
        << "" << heldLines << QStringList{"questions", "check"};
    // The version code is still 5 but the time has moved from at1 to at2, so what was remembered
    // no longer applies. The digest is asked for again, and as it matches, nothing is sent.
    QTest::newRow("sent by the first click, installed again from elsewhere")
        << sentThere << "" << rule("dumpsys", dumpAt(at2)) + common + hashed << heldLines
        << QStringList{"questions", "digest", "check"};
    // Without an update time a later reinstall could not be noticed, so nothing can be relied on
    // and each click asks for the digest.
    QTest::newRow("hashed by the first click, no update time told")
        << rule("dumpsys", "out=" + dumpOf(5, "1.5")) + common + hashed << ""
        << "" << heldLines << QStringList{"questions", "digest", "check"};
    // The digest differs, so the first click tries to send and fails. A failed transfer leaves
    // nothing to remember: the second click goes through the digest and the install again, and no
    // check follows as there was no Success.
    QTest::newRow("the first click's install failed")
        << rule("dumpsys", dumpAt(at1)) + common + otherBytes +
               "run -s S1 install\nout=Failure [INSTALL_FAILED_INTERNAL_ERROR]\\n\nexit=1\n"
        << ""
        << ""
        << QStringList{installing,
                       "Error installing Package: Failure [INSTALL_FAILED_INTERNAL_ERROR]"}
        << QStringList{"questions", "digest", "install"};
    // The script still tells the same version code and time after the removal, so these alone
    // would look like a match. The second click asks for the digest all the same, which shows that
    // a removal drops what was remembered.
    QTest::newRow("removed in between")
        << rule("dumpsys", dumpAt(at1)) + common + hashed + viewerListed +
               rule("echo\\s$EXTERNAL_STORAGE", "out=/sdcard\\n")
        << "uninstall"
        << "" << heldLines << QStringList{"questions", "digest", "check"};
}

// One click hashes or sends the package; the next, on a headset whose package manager tells the
// same version code and update time, knows the file without asking the headset's sha256sum.
void TestFlows::secondClickRemembersWhatTheHeadsetHolds()
{
    QFETCH(QString, firstPlan);
    QFETCH(QString, between);
    QFETCH(QString, secondPlan);
    QFETCH(QStringList, secondLines);
    QFETCH(QStringList, secondRuns);
    DeliveredFolder folder;
    const QString digest = writeViewer15(folder);
    QVERIFY(!digest.isEmpty());
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") + QString(firstPlan).replace("DIGEST", digest)));
    Flows flows(folder);

    QVERIFY(flows.flows.start(PackageOperation::Install));
    QTRY_COMPARE_WITH_TIMEOUT(flows.finished.size(), 1, 30000);
    if (between == "uninstall") {
        QVERIFY(flows.flows.start(PackageOperation::Uninstall));
        QTRY_COMPARE_WITH_TIMEOUT(flows.finished.size(), 2, 30000);
        QVERIFY(flows.succeeded());
    }
    // Without a second plan the first stays in force, and rules that served once stay used up.
    // That is how the "not there" answer of the first click does not come back at the second.
    if (!secondPlan.isEmpty()) {
        QVERIFY(
            folder.writePlan(oneHeadsetPlan("S1") + QString(secondPlan).replace("DIGEST", digest)));
    }
    // Taken after the step in between, so that the comparisons below see the second click alone.
    const int runsBefore = folder.journal().size();
    const int linesBefore = flows.lines.size();
    const int clicks = flows.finished.size();

    QVERIFY(flows.flows.start(PackageOperation::Install));
    QTRY_COMPARE_WITH_TIMEOUT(flows.finished.size(), clicks + 1, 30000);

    QStringList lines = flows.texts().mid(linesBefore);
    // adb's failure comes with advice, which is not what this is about.
    for (QString& line : lines) {
        // section() keeps what stands before the first " -> " and gives the whole line when there
        // is none. trimmed() then drops the line end that adb's own words leave before the advice.
        line = line.section(" -> ", 0, 0).trimmed();
    }
    QCOMPARE(lines, secondLines);
    const QString path = QFileInfo(folder.apkFile()).absoluteFilePath();
    const QMap<QString, QStringList> runs{
        {"questions", installQueries("S1").first()},
        {"digest", {"-s", "S1", "shell", "sha256sum '" + installedApk + "'"}},
        {"install", {"-s", "S1", "install", "-r", path}},
        {"check", checkAfter("S1").first()}};
    Runs expected{{"devices"}, {"devices"}};
    for (const QString& name : secondRuns) {
        expected.append(runs.value(name));
    }
    QCOMPARE(folder.journal().mid(runsBefore), expected);
}

void TestFlows::removalWaitsForTheAnswer_data()
{
    QTest::addColumn<bool>("removeIt");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<Runs>("runsAfterAnswer");

    // After Cancel not even the listing is read again. The flow ends as not succeeded, though it
    // is no error either: the line is logged at the Info level.
    QTest::newRow("Cancel") << false
                            << QStringList{"Uninstall cancelled: nothing was removed from the "
                                           "headset."}
                            << false << Runs{};
    QTest::newRow("Remove") << true << QStringList{uninstalling, uninstalled} << true
                            << Runs{{"devices"},
                                    {"-s", "S1", "shell", "rm", "-r"},
                                    {"-s", "S1", "uninstall", "com.Vormix.VormixViewer"}};
}

// Nothing that deletes runs while the question is open, and nothing at all after Cancel.
void TestFlows::removalWaitsForTheAnswer()
{
    QFETCH(bool, removeIt);
    QFETCH(Runs, runsAfterAnswer);
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") + viewerListed +
                             "run -s S1 shell echo\\s$EXTERNAL_STORAGE\nout=/sdcard\\n\n"));
    Flows flows(folder);
    // Keeps the question open when it comes, so the state in between can be looked at. It must be
    // done before start().
    flows.removeAnswer.reset();

    // An answer nobody was asked for is no answer.
    flows.flows.answerRemoval(true);
    QVERIFY(!flows.flows.isBusy());
    QVERIFY(folder.journal().isEmpty());

    QVERIFY(flows.flows.start(PackageOperation::Uninstall));
    QTRY_COMPARE_WITH_TIMEOUT(flows.questions.size(), 1, 30000);
    // The flow stays busy while it waits for the person, so other clicks are refused, but no adb
    // process is kept waiting with it.
    QVERIFY(flows.flows.isBusy());
    QVERIFY(flows.flows.isAskingForRemoval());
    QVERIFY(!flows.session.isRunning());
    QVERIFY(!flows.flows.start(PackageOperation::Install));
    const Runs asked{{"devices"}, removalQueries("S1")};
    QCOMPARE(folder.journal(), asked);
    // Nothing is under way before the answer.
    QCOMPARE(flows.texts(), QStringList{});

    flows.flows.answerRemoval(removeIt);
    QTRY_COMPARE_WITH_TIMEOUT(flows.finished.size(), 1, 30000);
    QTEST(flows.texts(), "lines");
    QTEST(flows.succeeded(), "succeeded");
    QCOMPARE(flows.lines.last().first().value<LogLevel>(),
             removeIt ? LogLevel::Success : LogLevel::Info);
    const Runs journal = folder.journal();
    QCOMPARE(journal.size(), asked.size() + runsAfterAnswer.size());
    for (int i = 0; i < runsAfterAnswer.size(); ++i) {
        QCOMPARE(journal[asked.size() + i].mid(0, runsAfterAnswer[i].size()), runsAfterAnswer[i]);
    }
    // The answer leads on to the end of the flow and does not raise the question a second time.
    QCOMPARE(flows.questions.size(), 1);
    QVERIFY(!flows.flows.isBusy());
}

void TestFlows::gateDecidesWhetherAdbRuns_data()
{
    // The first three columns set up the server the gate will meet: its version, whether it
    // replies at all, and whether anything listens on the port. "tracks" says whether it serves
    // the device watch, and "versionQuestions" how often it is asked for its version.
    QTest::addColumn<int>("serverVersion");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("adbRuns");
    QTest::addColumn<bool>("tracks");
    QTest::addColumn<int>("versionQuestions");

    // Version 40 is not the client's own, which the other rows show to be 41. One question is
    // enough to hold adb back, so no run reaches the journal. %1 is filled in later, because the
    // port is known only once the server is listening.
    QTest::newRow("another program's server")
        << 40 << true << true
        << QStringList{"Error: Another program's adb is in use (its server, version 40, holds "
                       "port %1). Close that program and try again, or choose to let this "
                       "program restart adb's server."}
        << 0 << true << 1;
    // The right version is of no use if it is never told. After the gate's limit the flow ends
    // with an error instead of running adb against a server that hangs.
    QTest::newRow("a server that says nothing")
        << 41 << false << true
        << QStringList{"Error: adb cannot be used: adb's server at port %1 does not answer"} << 0
        << true << 1;
    // Two look-ups, the questions in one run, the install and the check after it.
    QTest::newRow("our own version")
        << 41 << true << true << QStringList{installing, installed} << 5 << false << 5;
    // The gate's own connection stays open from the first answer: the second run's answer, given
    // with it open, vouches for the runs after it.
    QTest::newRow("our own version, watched")
        << 41 << true << true << QStringList{installing, installed} << 5 << true << 2;
    // The client may start one, as any adb command does.
    QTest::newRow("no server") << 41 << true << false << QStringList{installing, installed} << 5
                               << true << 0;
}

// Before each adb run the gate asks the server at the client's address; the client would kill
// one of another version, so then none runs, and nothing asks the server to go.
void TestFlows::gateDecidesWhetherAdbRuns()
{
    QFETCH(int, serverVersion);
    QFETCH(bool, answers);
    QFETCH(bool, listening);
    QFETCH(QStringList, lines);
    QFETCH(bool, tracks);
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1")));
    ServerStandIn server(serverVersion, answers);
    server.tracks = tracks;
    QVERIFY(server.listening);
    // Read before the server is stopped: a QTcpServer that no longer listens reports port 0.
    const quint16 port = server.server.serverPort();
    if (!listening) {
        server.stop();
    }
    Flows flows(folder);
    AdbServerGate gate(folder.adbFile());
    // The silent server's wait; test_server_standin holds the product's own limit.
    gate.setLimit(300);
    // Must be set before start(), since the very first listing already has to pass the gate.
    flows.flows.setServerGate(&gate);

    QVERIFY(flows.flows.start(PackageOperation::Install));
    QVERIFY(flows.finished.wait(10000));
    // replaceInStrings() changes the list in place and returns it. Rows without %1 stay as they
    // are.
    QCOMPARE(flows.texts(), lines.replaceInStrings("%1", QString::number(port)));
    // The journal leaves out adb's "version" run, by which the gate learns the client's own
    // version; only allRuns() shows that one.
    QTEST(int(folder.journal().size()), "adbRuns");
    // Only questions: the version, and the watch that only the server of our version gets.
    QTEST(int(server.services.count("host:version")), "versionQuestions");
    for (const QString& service : server.services) {
        QVERIFY2(service == "host:version" ||
                     (service == "host:track-devices" && serverVersion == 41 && answers),
                 qPrintable(service));
    }
}

void TestFlows::wakeUpHeldBackRunsNothing()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1")));
    // Version 40 again, so the gate will refuse. What differs from a click is that nobody asked
    // for a wake-up, so nobody should be told.
    ServerStandIn server(40, true);
    QVERIFY(server.listening);
    Flows flows(folder);
    AdbServerGate gate(folder.adbFile());
    flows.flows.setServerGate(&gate);
    // Attached before wakeUp(), so that the gate's answer cannot slip by before the wait begins.
    QSignalSpy checked(&gate, &AdbServerGate::checked);

    flows.flows.wakeUp();
    QVERIFY(checked.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!flows.flows.isBusy() && !flows.session.isRunning(), 30000);
    // A wake-up that is held back leaves no line in the log and no listing among the runs. The
    // single "version" run only prints the client's version.
    QCOMPARE(flows.lines.size(), 0);
    QCOMPARE(folder.allRuns(), Runs{{"version"}});
    // Not held for good: a click asks again and is told why.
    QVERIFY(flows.flows.start(PackageOperation::Uninstall));
    QVERIFY(flows.finished.wait(10000));
    // Only the beginning is compared, as the server's version and port follow in the text.
    QVERIFY(flows.texts().value(0).startsWith("Error: Another program's adb is in use"));
    // Still one "version" run: the second check by the gate uses the client's version it already
    // knows and asks only the server again.
    QCOMPARE(folder.allRuns(), Runs{{"version"}});
}

void TestFlows::installThatStopsReadingIsStopped_data()
{
    QTest::addColumn<bool>("cutShort");
    QTest::addColumn<QString>("wait");
    QTest::addColumn<QStringList>("lines");

    // adb reads what is left of the file and then waits for good.
    QTest::newRow("package cut short during the transfer")
        << true << "wait_for_file=never\n"
        << QStringList{installing,
                       failurePrefix(PackageOperation::Install) + transferStalledText(1)};
    // After the last byte the headset's own work takes as long as it needs: here more than
    // twice the limit.
    QTest::newRow("whole package, long work after it") << false << "delay=2500\n"
                                                       << QStringList{installing, installed};
}

void TestFlows::installThatStopsReadingIsStopped()
{
    QFETCH(bool, cutShort);
    QFETCH(QString, wait);
    DeliveredFolder folder;
    {
        // The braces close the file, and so write out all 20000 bytes, before the flow reads it.
        QFile apk(folder.apkFile());
        QVERIFY(apk.open(QIODevice::WriteOnly));
        QVERIFY(apk.write(QByteArray(20000, 'x')) == 20000);
    }
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") + "run -s S1 install\nslow_read=20000\n" + wait +
                             "late_out=Success\\n\n"));
    Flows flows(folder);
    // Lowers the limit to one second, before the start, so the stalled row ends quickly. The other
    // row's delay of 2500 ms after the last byte must not trip it: the limit applies to the
    // reading, not to the headset's own work.
    flows.flows.setStallLimit(1000);
    bool cut = false;
    // The file shrinks from 20000 to 1000 bytes once the transfer is under way, so adb can never
    // reach the size the flow started with. The result of the resize is kept, so that a resize
    // that failed shows up below instead of passing as a stall.
    connect(&flows.flows, &FlowRunner::runStarted, &flows.flows,
            [&] { cut = cutShort && QFile::resize(folder.apkFile(), 1000); });

    QVERIFY(flows.flows.start(PackageOperation::Install));
    QVERIFY(flows.finished.wait(20000));
    QCOMPARE(cut, cutShort);
    QTEST(flows.texts(), "lines");
    QCOMPARE(flows.succeeded(), !cutShort);
    // The last process started is the stopped install in one row and the check after it in the
    // other. Neither may be left running; the poll allows for the short time a process needs to
    // go.
    QTRY_VERIFY_WITH_TIMEOUT(!processIsAlive(folder.pids().last()), 30000);
}

void TestFlows::serverGoneDuringTheRunIsTold_data()
{
    QTest::addColumn<bool>("serverGoes");
    QTest::addColumn<QString>("line");

    const QString prefix = failurePrefix(PackageOperation::Install);
    QTest::newRow("server gone") << true
                                 << prefix + serverStoppedText(PackageOperation::Install, false);
    QTest::newRow("server still there")
        << false
        << prefix + "adb: failed to install: error: closed -> " +
               lostConnectionAdvice(PackageOperation::Install, false);
}

// The client's words are the same either way; whether the server is still there tells the cause.
void TestFlows::serverGoneDuringTheRunIsTold()
{
    QFETCH(bool, serverGoes);
    DeliveredFolder folder;
    // adb's failure is held back until the file "release" exists. That leaves time to stop the
    // server while the transfer is running, and both rows get the same words from adb.
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") +
                             "run -s S1 install\nwait_for_file=release\n"
                             "err=adb: failed to install: error: closed\nexit=1\n"));
    ServerStandIn server(41, true);
    QVERIFY(server.listening);
    Flows flows(folder);
    AdbServerGate gate(folder.adbFile());
    flows.flows.setServerGate(&gate);

    QVERIFY(flows.flows.start(PackageOperation::Install));
    QVERIFY(flows.started.wait(10000));
    if (serverGoes) {
        server.stop();
    }
    // Created only after the server has been stopped, so its state is settled when adb's error
    // arrives and the flow looks for the cause.
    QFile release(folder.root() + "/libexec/release");
    QVERIFY(release.open(QIODevice::WriteOnly));
    QVERIFY(flows.finished.wait(10000));
    QFETCH(QString, line);
    // The second line, after the one that says an install is under way. value() gives an empty
    // text if it is missing, which fails the comparison without reading past the end.
    QCOMPARE(flows.texts().value(1), line);
}

void TestFlows::noRunForAHeadsetNotListedReady_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("plan");
    // How many runs on the headset find it listed ready before the tracker lists it gone; -1:
    // the tracker follows no listing.
    QTest::addColumn<int>("readyRuns");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Runs>("runs");

    // A count of 9 in the rows below is more than a flow uses up: an install has three runs on the
    // headset (questions, transfer, check) and a removal three as well (questions, clean-up,
    // uninstall). With 9 the headset is listed ready to the end.
    const int install = int(PackageOperation::Install);
    const int uninstall = int(PackageOperation::Uninstall);
    const QString storage = "run -s S1 shell echo\\s$EXTERNAL_STORAGE\nout=/sdcard\\n\n";
    const QString removable = oneHeadsetPlan("S1") + viewerListed + storage;
    const QStringList cleanup{"-s", "S1", "shell", "rm", "-r"};
    const QStringList removal{"-s", "S1", "uninstall", "com.Vormix.VormixViewer"};
    const Runs discoveries{{"devices"}, {"devices"}};
    // What a removal runs before its first change: a listing, the questions and, after the answer,
    // a second listing.
    const Runs uninstallChecks{{"devices"}, removalQueries("S1"), {"devices"}};

    // With 0 the very first look finds the headset gone, so even the questions are not sent. The
    // two listings still run, as they are no runs on the headset.
    QTest::newRow("install, gone before the questions")
        << install << oneHeadsetPlan("S1") << 0
        << QStringList{installing, headsetAwayLine(PackageOperation::Install, false)}
        << discoveries;
    // The first look lets the questions through; the second, before the transfer, stops the flow.
    QTest::newRow("install, gone before the transfer")
        << install << oneHeadsetPlan("S1") << 1
        << QStringList{installing, headsetAwayLine(PackageOperation::Install, false)}
        << discoveries + installQueries("S1");
    // adb's Success is in: only the check after goes unasked.
    QTest::newRow("install, gone before the check after")
        << install << oneHeadsetPlan("S1") << 2 << QStringList{installing, installed}
        << discoveries + installQueries("S1") + Runs{{"-s", "S1", "install"}};
    // A tracker that follows no listing cannot say "gone", so it must not hold anything back: the
    // course is that of a normal install.
    QTest::newRow("install, the tracker blind")
        << install << oneHeadsetPlan("S1") << -1 << QStringList{installing, installed}
        << discoveries + installQueries("S1") + Runs{{"-s", "S1", "install"}} + checkAfter("S1");
    // The questions use up the one ready look, and the clean-up is not started. The flag false in
    // the expected line goes with data that has not been touched.
    QTest::newRow("removal, gone before the clean-up")
        << uninstall << removable << 1
        << QStringList{uninstalling, headsetAwayLine(PackageOperation::Uninstall, false)}
        << uninstallChecks;
    // The clean-up has run and the uninstall has not, so the viewer is still there without its
    // data. The flag true selects the wording for that state.
    QTest::newRow("removal, gone after the clean-up")
        << uninstall << removable << 2
        << QStringList{uninstalling, headsetAwayLine(PackageOperation::Uninstall, true)}
        << uninstallChecks + Runs{cleanup};
    // The tracker has not seen it yet: the clean-up's own run tells.
    QTest::newRow("removal, the clean-up's headset gone")
        << uninstall
        << removable + "run -s S1 shell rm\nerr=error: device 'S1' not found\\n\nexit=1\n"
        << 9
        << QStringList{uninstalling,
                       cleanupFailedLine("adb exited with code 1: error: device 'S1' not found")}
        << uninstallChecks + Runs{cleanup};
    // adb 29 ends so, silent and with 0, when the headset goes in the middle of the shell.
    QTest::newRow("removal, the clean-up's shell ended before rm")
        << uninstall << removable + "run -s S1 shell rm\nshell_gone=1\n"
        << 9
        << QStringList{uninstalling, cleanupFailedLine("the headset's shell ended before rm did")}
        << uninstallChecks + Runs{cleanup};
    // The full removal, against which the rows above can be read: the clean-up and then the
    // uninstall, both after the second listing.
    QTest::newRow("removal, listed ready throughout")
        << uninstall << removable << 9 << QStringList{uninstalling, uninstalled}
        << uninstallChecks + Runs{cleanup, removal};
}

// adb waits for good for a headset that is not there ("- waiting for device -"), even after the
// program has gone: no run on the headset starts unless the tracker lists it ready.
void TestFlows::noRunForAHeadsetNotListedReady()
{
    QFETCH(int, operation);
    QFETCH(QString, plan);
    QFETCH(int, readyRuns);
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(plan));
    Flows flows(folder);
    int asked = 0;
    QStringList serialsAsked;
    // Asked before each run on the headset. asked++ compares first and counts after: with
    // readyRuns 1 the first look gives 0 < 1, ready, and the second 1 < 1, gone, and so on from
    // there. An empty answer means the tracker does not know.
    flows.flows.setReadiness([&](const QString& serial) -> std::optional<bool> {
        serialsAsked << serial;
        if (readyRuns < 0) {
            return std::nullopt;
        }
        return asked++ < readyRuns;
    });

    QVERIFY(flows.flows.start(PackageOperation(operation)));
    QTRY_COMPARE_WITH_TIMEOUT(flows.finished.size(), 1, 30000);

    QTEST(flows.texts(), "lines");
    QFETCH(Runs, runs);
    const Runs journal = folder.journal();
    QCOMPARE(journal.size(), runs.size());
    for (int i = 0; i < runs.size(); ++i) {
        QCOMPARE(journal[i].mid(0, runs[i].size()), runs[i]);
    }
    // The tracker must have been asked at all, and about S1 alone. filter("S1") keeps the entries
    // that name S1, so equal sizes mean there was no other serial and no empty one.
    QVERIFY(!serialsAsked.isEmpty());
    QCOMPARE(serialsAsked.filter("S1").size(), serialsAsked.size());
    QVERIFY(!flows.flows.isBusy());
}

void TestFlows::listingTheTrackerHoldsIsNotAskedAgain_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("wanted");
    // The listing as "adb devices" writes it, without its header.
    QTest::addColumn<QString>("listing");

    // The rows carry no expected lines: each is played twice, once with adb's listing and once
    // with the tracker's, and the two plays are compared with each other.
    const int install = int(PackageOperation::Install);
    const int uninstall = int(PackageOperation::Uninstall);
    QTest::newRow("install, one ready") << install << ""
                                        << "S1\tdevice\n";
    QTest::newRow("install, unauthorised") << install << ""
                                           << "S1\tunauthorized\n";
    QTest::newRow("install, none") << install << ""
                                   << "";
    // With two ready headsets and none named, the flow has to settle the matter from the listing
    // alone, so both sources must lead to the same words.
    QTest::newRow("install, two ready, none asked for") << install << ""
                                                        << "S1\tdevice\nS2\tdevice\n";
    QTest::newRow("install, the one asked for among two") << install << "S2"
                                                          << "S1\tdevice\nS2\tdevice\n";
    QTest::newRow("install, the one asked for offline") << install << "S2"
                                                        << "S1\tdevice\nS2\toffline\n";
    QTest::newRow("removal, one ready") << uninstall << ""
                                        << "S1\tdevice\n";
    // A state with spaces in it, which the tracker's text must carry through reading just as adb's
    // does.
    QTest::newRow("removal, no permissions") << uninstall << ""
                                             << "S1\tno permissions (missing udev rules?)\n";
}

// While the tracking holds the server's listing, a flow reads it instead of running "adb
// devices": the same lines and the same runs on the headset as with adb's own listing, less the
// listings.
void TestFlows::listingTheTrackerHoldsIsNotAskedAgain()
{
    QFETCH(int, operation);
    QFETCH(QString, wanted);
    QFETCH(QString, listing);
    // The * lets a rule answer for any serial, as some rows work on S1 and others on S2.
    const QString headsetRules =
        "run -s * shell pm list packages\nout=package:com.Vormix.VormixViewer\\n\n"
        "run -s * shell echo\\s$EXTERNAL_STORAGE\nout=/sdcard\\n\n";
    // Written as adb prints it: the header, one line per device and an empty line at the end. The
    // tracker's play reads this text as it is, the other gets it through the plan.
    const QString text = "List of devices attached\n" + listing + "\n";

    // What one play left behind. An empty one stands for a play that could not be carried out,
    // because QVERIFY cannot be used in a lambda that returns a value; the check for lines after
    // both plays catches that.
    struct Seen
    {
        QStringList lines;
        Runs runs;
    };
    const auto play = [&](bool fromTracker) {
        DeliveredFolder folder;
        QString escaped = text;
        escaped.replace("\t", "\\t").replace("\n", "\\n");
        // Both plays have this rule. If the flow ran "adb devices" although the tracker holds a
        // listing, adb would answer it and the extra run would show in the journal.
        const QString adbListing = "run devices\nout=" + escaped.replace(' ', "\\s") + "\n";
        if (!folder.writePlan(adbListing + headsetRules)) {
            return Seen();
        }
        Flows flows(folder);
        if (fromTracker) {
            flows.flows.setListing(
                [&text]() -> std::optional<QList<DeviceLine>> { return readDeviceLines(text); });
        }
        // If start() refuses, the wait is not entered; if no verdict comes within the limit, the
        // play counts as failed too.
        if (!flows.flows.start(PackageOperation(operation), wanted) ||
            !QTest::qWaitFor([&] { return flows.finished.size() == 1; }, 30000)) {
            return Seen();
        }
        // Each play has a folder of its own: the package's path is named alike.
        Runs runs = folder.journal();
        for (QStringList& run : runs) {
            // The package's absolute path differs between the two temporary folders. Putting the
            // same word for the folder makes the install runs comparable.
            run.replaceInStrings(folder.root(), "FOLDER");
        }
        return Seen{flows.texts(), runs};
    };
    const Seen asked = play(false);
    const Seen held = play(true);

    QVERIFY(!asked.lines.isEmpty());
    QCOMPARE(held.lines, asked.lines);
    Runs headsetRuns;
    for (const QStringList& run : asked.runs) {
        if (run != QStringList{"devices"}) {
            headsetRuns << run;
        }
    }
    // Makes sure that the first play did list the devices through adb. Otherwise the comparison
    // below would hold without showing that any listing was saved.
    QVERIFY(asked.runs.size() > headsetRuns.size());
    QCOMPARE(held.runs, headsetRuns);
}

// The listing right before the changes is the tracker's then, not the one before the question.
void TestFlows::headsetReplacedDuringTheQuestionIsToldFromTheTrackersListing()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(viewerListed +
                             "run -s S1 shell echo\\s$EXTERNAL_STORAGE\nout=/sdcard\\n\n"));
    Flows flows(folder);
    flows.removeAnswer.reset();
    // The lambda holds this text by reference, so changing it later changes what the next look at
    // the listing gives.
    QString listed = "List of devices attached\nS1\tdevice\n\n";
    flows.flows.setListing(
        [&listed]() -> std::optional<QList<DeviceLine>> { return readDeviceLines(listed); });

    QVERIFY(flows.flows.start(PackageOperation::Uninstall));
    QTRY_COMPARE_WITH_TIMEOUT(flows.questions.size(), 1, 30000);
    // Changed while the question is open: S1, which the person was asked about, is gone, and
    // another ready headset is there. The answer must not be carried over to S2.
    listed = "List of devices attached\nS2\tdevice\n\n";
    flows.flows.answerRemoval(true);
    QTRY_COMPARE_WITH_TIMEOUT(flows.finished.size(), 1, 30000);

    // The outcome is that no ready headset was found, although S2 is ready: the flow is bound to
    // the one it asked about.
    QCOMPARE(flows.finished.first().at(2).value<FlowOutcome>(), FlowOutcome::NoReadyHeadset);
    QCOMPARE(flows.texts().last(), headsetChangedLine(PackageOperation::Uninstall));
    // The questions are the only run: no clean-up, no uninstall, nothing on S2, and no listing by
    // adb as the tracker supplied it.
    QCOMPARE(folder.journal(), Runs{removalQueries("S1")});
}

void TestFlows::questionsTheStatusAnsweredAreNotAskedAgain_data()
{
    QTest::addColumn<int>("operation");
    // What the status line read, each part as the headset's shell printed it.
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Runs>("runs");

    const int install = int(PackageOperation::Install);
    // These texts hold real line ends, not the plan's escapes, because they are handed to the
    // runner directly and do not pass through the scripted adb.
    const QString absent = "Dexopt state:\n  Unable to find package: com.Vormix.VormixViewer\n";
    const QString newer =
        "Packages:\n  Package [com.Vormix.VormixViewer] (1):\n    versionCode=99\n";
    const QString roomy = "Filesystem 1K-blocks Used Available Use% Mounted on\n"
                          "/dev/block/dm-5 99999999 1 99999998 1% /data\n";
    // The beginning of the transfer followed by the check. The rows put the questions in front of
    // it where they have to be asked again.
    const Runs installAndCheck = Runs{{"-s", "S1", "install"}} + checkAfter("S1");
    // The four answers follow the order of the questions: dumpsys, getprop, df and pm path, the
    // last one empty as there is no viewer. They raise no obstacle, so the flow goes straight to
    // the transfer.
    QTest::newRow("install, the answers let it go on")
        << install << QStringList{absent, "32\n", roomy, ""} << QStringList{installing, installed}
        << installAndCheck;
    // A stop is the headset's own word of the moment: asked again, it says nothing of a newer one.
    QTest::newRow("install, the answers would stop it")
        << install << QStringList{newer, "32\n", roomy, ""} << QStringList{installing, installed}
        << installQueries("S1") + installAndCheck;
    // The headset may hold this very package, and then nothing is sent: asked again, it holds
    // none.
    QTest::newRow("install, the answers tell the version sent")
        << install
        << QStringList{"Packages:\n  Package [com.Vormix.VormixViewer] (1):\n    versionCode=1\n",
                       "32\n", roomy, "package:/data/app/v-1/base.apk\n"}
        << QStringList{installing, installed} << installQueries("S1") + installAndCheck;
    // Two answers here, for the list of packages and the storage folder. They spare the questions
    // to the headset, while the person is still asked before anything is deleted.
    QTest::newRow("removal, the viewer there")
        << int(PackageOperation::Uninstall)
        << QStringList{"package:com.Vormix.VormixViewer\n", "/sdcard\n"}
        << QStringList{uninstalling, uninstalled}
        << Runs{{"-s", "S1", "shell", "rm", "-r"}, {"-s", "S1", "uninstall"}};
}

void TestFlows::questionsTheStatusAnsweredAreNotAskedAgain()
{
    QFETCH(int, operation);
    QFETCH(QStringList, known);
    const PackageOperation op = PackageOperation(operation);
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1")));
    Flows flows(folder);
    // Built with the same functions that give the runner its questions, so the comparison in the
    // lambda fits the exact words for each operation.
    const QStringList question = op == PackageOperation::Install
                                     ? AdbCommand::installQuestions("com.Vormix.VormixViewer")
                                     : AdbCommand::removalQuestions("com.Vormix.VormixViewer");
    QStringList serials;
    flows.flows.setKnownAnswer(
        [&](const QString& serial, const QStringList& arguments) -> std::optional<AdbRunResult> {
            serials << serial;
            // Only the joint question is answered from what is known. The check after the transfer
            // also passes through here and gets no answer, so it really runs on the headset, as it
            // must to see the new state.
            if (arguments != question) {
                return std::nullopt;
            }
            // Joins the parts into one output as the headset's shell would give it for the whole
            // question, so the flow reads it the same way as a fresh answer.
            return answeredRun(arguments, AdbCommand::jointAnswerText(known));
        });

    QVERIFY(flows.flows.start(op));
    QTRY_COMPARE_WITH_TIMEOUT(flows.finished.size(), 1, 30000);

    QTEST(flows.texts(), "lines");
    QFETCH(Runs, runs);
    Runs onHeadset;
    for (const QStringList& run : folder.journal()) {
        // Listings are left out, since this is about runs on the headset; those that remain are
        // compared in order.
        if (run != QStringList{"devices"}) {
            onHeadset << run;
        }
    }
    QCOMPARE(onHeadset.size(), runs.size());
    for (int i = 0; i < runs.size(); ++i) {
        QCOMPARE(onHeadset[i].mid(0, runs[i].size()), runs[i]);
    }
    QVERIFY(!serials.isEmpty());
    QCOMPARE(serials.filter("S1").size(), serials.size());
}

namespace {

// Replaces whatever is at the path with a package of the given version. False means that the file
// could not be opened or not all bytes were written, so callers must check it before relying on
// the package.
bool writeApk(const QString& path, int versionCode, const std::string& versionName)
{
    testapk::Manifest manifest;
    manifest.package = "com.Vormix.VormixViewer";
    manifest.versionCode = versionCode;
    manifest.versionName = versionName;
    manifest.minSdk = 29;
    const std::string package = testapk::apk(manifest);
    QFile apk(path);
    return apk.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           apk.write(package.data(), qint64(package.size())) == qint64(package.size());
}

} // namespace

// A package renamed over the shipped one during the questions: the questions are asked again
// about the new file, and the check after compares with what was sent.
void TestFlows::packageReplacedAfterTheChecksIsCheckedAgain()
{
    DeliveredFolder folder;
    QVERIFY(writeApk(folder.apkFile(), 1, "1.0"));
    // The dumpsys rules are used in order: "not there" for the first questions, again for the
    // repeated ones, then version 2 for the check. The first df waits for the file "replaced",
    // which holds the first questions open; it serves once, so the repeated questions are not
    // held.
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") + rule("dumpsys", "out=" + noViewerDump, true) +
                             rule("dumpsys", "out=" + noViewerDump, true) +
                             rule("dumpsys", "out=" + dumpOf(2, "2.0")) +
                             rule("getprop", "out=32\\n") +
                             rule("df", "wait_for_file=replaced\nout=" + dfOf(40000000), true) +
                             rule("df", "out=" + dfOf(40000000))));
    Flows flows(folder);

    QVERIFY(flows.flows.start(PackageOperation::Install));
    // The questions' run waits at its last part while the package is replaced.
    QTRY_COMPARE_WITH_TIMEOUT(folder.journal().size(), 3, 30000);
    const QString replacement = folder.apkFile() + ".new";
    // The new package is written in full beside the old one, in the same folder, so the rename
    // stays within one file system and the package's path never shows a half-written file.
    // QFile::rename() would refuse a target that exists, so the system's own call is used.
    QVERIFY(writeApk(replacement, 2, "2.0"));
    QVERIFY(::rename(QFile::encodeName(replacement).constData(),
                     QFile::encodeName(folder.apkFile()).constData()) == 0);
    // Lets the questions end. By then the package at the path is no longer the one whose version
    // and size the flow had read for them.
    QFile go(folder.root() + "/libexec/replaced");
    QVERIFY(go.open(QIODevice::WriteOnly));
    QTRY_COMPARE_WITH_TIMEOUT(flows.finished.size(), 1, 30000);

    const QStringList expected{installing, packageChangedLine(),
                               "Package installed successfully! The headset lists Vormix VR "
                               "Viewer 2.0 (version code 2): find it in the headset's library "
                               "under Unknown Sources."};
    QCOMPARE(flows.texts(), expected);
    QVERIFY(flows.succeeded());
    const QString path = QFileInfo(folder.apkFile()).absoluteFilePath();
    const Runs sent{{"-s", "S1", "install", "-r", path}};
    const Runs discoveries{{"devices"}, {"devices"}};
    // The questions appear twice, but the listing is not repeated. One transfer follows, and the
    // closing line names 2.0, the version of the package that was really sent.
    QCOMPARE(folder.journal(),
             discoveries + installQueries("S1") + installQueries("S1") + sent + checkAfter("S1"));
}

// The first click sent a package; before the second one's questions end, another of the same
// version code takes its place. That one is not what the headset holds: it is sent.
void TestFlows::packageReplacedDuringTheQuestionsIsNotTheOneSentBefore()
{
    DeliveredFolder folder;
    QVERIFY(writeApk(folder.apkFile(), 5, "1.5"));
    const QString listed =
        rule("dumpsys", "out=" + dumpOf(5, "1.5") + "    lastUpdateTime=2026-12-21 17:40:12\\n");
    // The digest the headset gives is 64 times "e", which matches neither package. If the digest
    // is asked for, the answer is "other bytes" and the package has to be sent.
    const QString asked =
        rule("getprop", "out=32\\n") + rule("pm path", "out=package:" + installedApk + "\\n") +
        rule("sha256sum", "out=" + QString(64, 'e') + "\\s\\s" + installedApk + "\\n");
    // First click: "not there" at the questions, then version code 5 with an update time at the
    // check. The runner now remembers that the headset holds the package just sent.
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") + rule("dumpsys", "out=" + noViewerDump, true) +
                             listed + asked + rule("df", "out=" + dfOf(40000000))));
    Flows flows(folder);
    QVERIFY(flows.flows.start(PackageOperation::Install));
    QTRY_COMPARE_WITH_TIMEOUT(flows.finished.size(), 1, 30000);
    QVERIFY(flows.succeeded());

    // The second click sees the same version code and update time, which alone would mean that
    // nothing needs sending. Only the first df waits, so the swap falls into the first round of
    // questions.
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") + listed + asked +
                             rule("df", "wait_for_file=replaced\nout=" + dfOf(40000000), true) +
                             rule("df", "out=" + dfOf(40000000))));
    const int runsBefore = folder.journal().size();
    const int linesBefore = flows.lines.size();
    QVERIFY(flows.flows.start(PackageOperation::Install));
    // The questions' run waits at its last part while the package is replaced.
    QTRY_COMPARE_WITH_TIMEOUT(folder.journal().size(), runsBefore + 3, 30000);
    const QString replacement = folder.apkFile() + ".new";
    // The version code stays 5 and the name changes, which is enough to give the file other bytes.
    // The headset's dump still says "1.5", and the flow accepts it after the transfer: the version
    // code is what is compared.
    QVERIFY(writeApk(replacement, 5, "1.5 rebuilt"));
    QVERIFY(::rename(QFile::encodeName(replacement).constData(),
                     QFile::encodeName(folder.apkFile()).constData()) == 0);
    QFile go(folder.root() + "/libexec/replaced");
    QVERIFY(go.open(QIODevice::WriteOnly));
    QTRY_COMPARE_WITH_TIMEOUT(flows.finished.size(), 2, 30000);

    QCOMPARE(flows.texts().mid(linesBefore),
             QStringList({installing, packageChangedLine(),
                          "Package installed successfully! The headset lists Vormix VR Viewer 1.5 "
                          "(version code 5): find it in the headset's library under Unknown "
                          "Sources."}));
    const QString path = QFileInfo(folder.apkFile()).absoluteFilePath();
    // For the new file nothing is remembered, so the digest is asked for after the repeated
    // questions. It differs, and the package is sent.
    const Runs hashedAndSent{{"-s", "S1", "shell", "sha256sum '" + installedApk + "'"},
                             {"-s", "S1", "install", "-r", path}};
    const Runs expected = Runs{{"devices"}, {"devices"}} + installQueries("S1") +
                          installQueries("S1") + hashedAndSent + checkAfter("S1");
    QCOMPARE(folder.journal().mid(runsBefore), expected);
}

// Supplies a main() with a QCoreApplication: the event loop that the waits need, without a
// display. The class is defined in this source file, so the moc output has to be included after
// it.
QTEST_GUILESS_MAIN(TestFlows)
#include "test_flows.moc"
