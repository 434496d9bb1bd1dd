// The adb session: one run on the process object, its deadline, kill and reap, and its result.

#include "adbsession.h"
#include "adbwords.h"
#include "deliveredfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Starts the run and waits for its end as the flows do, through runEnded.
AdbRunResult runToEnd(AdbSession& session, const QString& adb, const QStringList& arguments,
                      int timeLimitMs)
{
    // The spy is attached before start() because a start that fails at once tells its end inside
    // that call. Attached afterwards, it would miss the signal and the wait below would run its
    // full minute.
    QSignalSpy ended(&session, &AdbSession::runEnded);
    // A start that fails at once has told its end before it returns.
    session.start(adb, arguments, timeLimitMs);
    // The event loop runs only if no end was recorded yet. Its 60 seconds lie above the 30-second
    // limit that most tests here pass, so the session's own deadline comes first. If the wait runs
    // out, the warning is all that is said here, and the caller's checks judge whatever result the
    // session holds.
    if (ended.isEmpty() && !ended.wait(60000)) {
        qWarning("the run told no end");
    }
    return session.lastResult();
}

} // namespace

// Each test builds a folder with a fake adb, a process object and a session on it, in that order,
// so the session is destroyed before the process it points to. The fake follows a plan: a "run"
// line naming the arguments, then what to write, how to end or what to wait for.
class TestSession : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the slot ending in _data first, then runs the slot of the same name once for
    // each row.
    void endings_data();
    void endings();
    void adbThatCannotStart_data();
    void adbThatCannotStart();
    void hungAdbIsKilledAndReapedAtTheLimit();
    void abortStopsTheRunBeingWaitedFor();
    void secondStartIsRefusedWhileARunIsUnderWay();
    void closeStopsTheRunAndStartsNoMore();
    void debugLogTellsEveryRunWhenSwitchedOn();
};

void TestSession::endings_data()
{
    // The column names and types must match what endings() fetches and compares, since Qt Test
    // looks them up at run time.
    QTest::addColumn<QString>("plan");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<bool>("cut");

    // In a plan a real line break ends an entry, so a break in adb's output is written as a
    // backslash and an n: out=List\n in the plan arrives as "List" and one newline byte.
    QTest::newRow("success") << "run devices\nout=List\\n\n"
                             << false << 0 << QByteArray("List\n") << QByteArray() << false;
    QTest::newRow("exit code and both streams")
        << "run devices\nout=half\nerr=error: closed\\n\nexit=1\n"
        << false << 1 << QByteArray("half") << QByteArray("error: closed\n") << false;
    // The exit code in this row is not compared, as endings() skips it after a crash.
    QTest::newRow("crash after some output")
        << "run devices\nout=partial\ncrash=1\n"
        << true << 0 << QByteArray("partial") << QByteArray() << false;
    // More than a pipe holds: the wait drains the streams as adb writes.
    QTest::newRow("output larger than a pipe")
        << "run devices\nout=" + QString("x").repeated(1 << 20) + "\n"
        << false << 0 << QByteArray(1 << 20, 'x') << QByteArray() << false;
    // Past the limit a stream is dropped whole, the other one kept.
    const int limit = adbAnswerLimitBytes;
    // This row and the next pin the boundary: exactly the limit is kept whole, and one byte more
    // empties the output and sets the cut flag.
    QTest::newRow("output at the limit")
        << "run devices\nout=" + QString("x").repeated(limit) + "\n"
        << false << 0 << QByteArray(limit, 'x') << QByteArray() << false;
    QTest::newRow("output past the limit")
        << "run devices\nout=" + QString("x").repeated(limit + 1) + "\nerr=said\n"
        << false << 0 << QByteArray() << QByteArray("said") << true;
    // The same rule for the error stream. The short output and the exit code 1 survive although
    // the errors are dropped.
    QTest::newRow("errors far past the limit")
        << "run devices\nout=List\nerr=" + QString("e").repeated(3 * limit) + "\nexit=1\n"
        << false << 1 << QByteArray("List") << QByteArray() << true;
}

void TestSession::endings()
{
    QFETCH(QString, plan);
    DeliveredFolder folder(DeliveredFolder::Adb);
    QVERIFY(folder.writePlan(plan));
    ChildProcess process;
    AdbSession session(&process);

    const AdbRunResult run = runToEnd(session, folder.adbFile(), {"devices"}, 30000);
    QVERIFY(run.started);
    QVERIFY(!run.timedOut);
    QVERIFY(!run.aborted);
    QTEST(run.crashed, "crashed");
    // QProcess gives no valid exit code for a process that crashed.
    if (!run.crashed) {
        QTEST(run.exitCode, "exitCode");
    }
    QTEST(run.standardOutput, "out");
    QTEST(run.standardError, "err");
    QTEST(run.answerCut, "cut");
    // QTEST compares with the column without leaving a variable behind, so the flag is fetched
    // here for the branch. The shift by 20 turns bytes into MiB: 3145728 would read as 3. One cut
    // row also exits with 1 and expects the same text, so the cut answer is reported ahead of the
    // failed exit.
    QFETCH(bool, cut);
    if (cut) {
        QCOMPARE(adbRunProblem(run), QString("adb's answer was longer than %1 MiB and was not read")
                                         .arg(adbAnswerLimitBytes >> 20));
    }
    QCOMPARE(run.arguments, QStringList{"devices"});
    // Once the end has been told, the session is idle and has no process id, while its last result
    // stays readable.
    QVERIFY(!session.isRunning());
    QCOMPARE(session.processId(), qint64(0));
}

void TestSession::adbThatCannotStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("not executable") << "not executable";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("missing") << "missing";
}

void TestSession::adbThatCannotStart()
{
    QFETCH(QString, kind);
    DeliveredFolder folder(DeliveredFolder::Adb);
    if (kind == "not executable") {
        // Without any execute bit the system refuses to run the file, even for root.
        QVERIFY(QFile::setPermissions(folder.adbFile(), QFile::ReadOwner | QFile::WriteOwner));
    } else {
        // Both remaining kinds take the file away. "folder" then puts a directory at the same
        // path, and "missing" leaves nothing there.
        QVERIFY(QFile::remove(folder.adbFile()));
        if (kind == "folder") {
            QVERIFY(QDir().mkdir(folder.adbFile()));
        }
    }
    ChildProcess process;
    AdbSession session(&process);

    const AdbRunResult run = runToEnd(session, folder.adbFile(), {"devices"}, 30000);
    QVERIFY(!run.started);
    QVERIFY2(!run.errorString.isEmpty(), "Qt's reason is kept for the log");
    QVERIFY(!session.isRunning());
    // An empty journal shows that the fake never ran.
    QVERIFY(folder.journal().isEmpty());
    // The process object serves the next run as usual.
    QVERIFY(!session.isClosed());
}

void TestSession::hungAdbIsKilledAndReapedAtTheLimit()
{
    DeliveredFolder folder(DeliveredFolder::Adb);
    // The fake writes its line and then sleeps for 120 seconds, against a limit of 1 second. The
    // sleep also outlasts the minute in runToEnd, so a deadline that did nothing could not pass as
    // a normal end.
    QVERIFY(folder.writePlan("run devices\nout=List of devices attached\\n\ndelay=120000\n"));
    ChildProcess process;
    AdbSession session(&process);
    QSignalSpy started(&session, &AdbSession::runStarted);

    const AdbRunResult run = runToEnd(session, folder.adbFile(), {"devices"}, 1000);
    QVERIFY(run.started);
    QVERIFY(run.timedOut);
    QVERIFY2(run.elapsedMs >= 1000, qPrintable(QString::number(run.elapsedMs)));
    // What adb wrote before the limit is kept.
    QCOMPARE(run.standardOutput, QByteArray("List of devices attached\n"));
    QCOMPARE(process.state(), QProcess::NotRunning);
    QCOMPARE(started.size(), 1);
    // The fake noted this process id itself, so comparing it with the signal's first argument ties
    // the session's report to the process that really ran.
    const QList<qint64> pids = folder.pids();
    QCOMPARE(pids.size(), 1);
    QCOMPARE(started[0][0].toLongLong(), pids[0]);
    QVERIFY2(!processIsAlive(pids[0]), "the hung adb was killed and reaped");
}

void TestSession::abortStopsTheRunBeingWaitedFor()
{
    DeliveredFolder folder(DeliveredFolder::Adb);
    // This test never creates the file "release", and the run has no time limit, so the abort is
    // what ends it.
    QVERIFY(folder.writePlan(
        "run install\nout=Performing Streamed Install\\n\nwait_for_file=release\n"));
    ChildProcess process;
    AdbSession session(&process);
    qint64 pidWhileRunning = 0;
    // Once adb is journalled it is surely running; then an outside party gives up on it.
    QTimer watcher;
    // The timer fires inside the event loop that runToEnd spins while it waits, which is how the
    // abort reaches a run that this function is blocked on. The check for 0 keeps it to one abort.
    connect(&watcher, &QTimer::timeout, this, [&] {
        // The fake notes its process id a moment after its arguments.
        if (!folder.journal().isEmpty() && !folder.pids().isEmpty() && pidWhileRunning == 0) {
            // The id is read before the abort, because a session whose run has ended reports 0.
            pidWhileRunning = session.processId();
            session.abort("the headset was disconnected");
        }
    });
    watcher.start(10);

    const AdbRunResult run =
        runToEnd(session, folder.adbFile(), {"install"}, AdbSession::noTimeLimit);
    QVERIFY(run.aborted);
    QCOMPARE(run.abortReason, QString("the headset was disconnected"));
    QVERIFY(!run.timedOut);
    QCOMPARE(pidWhileRunning, folder.pids().value(0));
    QVERIFY(!processIsAlive(pidWhileRunning));
    QVERIFY(!session.isClosed());
}

void TestSession::secondStartIsRefusedWhileARunIsUnderWay()
{
    DeliveredFolder folder(DeliveredFolder::Adb);
    QVERIFY(folder.writePlan("run first\nout=first\\n\nwait_for_file=release\n"));
    ChildProcess process;
    AdbSession session(&process);

    QVERIFY(session.start(folder.adbFile(), {"first"}, AdbSession::noTimeLimit));
    QVERIFY(session.isRunning());
    QVERIFY(session.processId() > 0);
    // The fake is still held by the missing file, so this start surely meets a run under way. The
    // checks below show that the refusal left the first run's arguments, output and journal alone.
    QVERIFY(!session.start(folder.adbFile(), {"second"}, 30000));
    QFile release(folder.root() + "/libexec/release");
    QVERIFY(release.open(QIODevice::WriteOnly));
    release.close();

    // The spy can be attached this late because the end is told through the event loop, which
    // first runs in the wait below.
    QSignalSpy ended(&session, &AdbSession::runEnded);
    QVERIFY(ended.wait(10000));
    const AdbRunResult& run = session.lastResult();
    QCOMPARE(run.arguments, QStringList{"first"});
    QCOMPARE(run.standardOutput, QByteArray("first\n"));
    QCOMPARE(folder.journal(), QList<QStringList>{{"first"}});
}

// The program is ending while a run is under way: the run is killed and reaped on the spot, and
// the session starts nothing after it.
void TestSession::closeStopsTheRunAndStartsNoMore()
{
    DeliveredFolder folder(DeliveredFolder::Adb);
    QVERIFY(folder.writePlan("run install\nwait_for_file=release\n"));
    ChildProcess process;
    AdbSession session(&process);
    QSignalSpy ended(&session, &AdbSession::runEnded);
    QVERIFY(session.start(folder.adbFile(), {"install"}, AdbSession::noTimeLimit));
    // Once adb has journalled its run it has surely started.
    QTRY_VERIFY_WITH_TIMEOUT(!folder.pids().isEmpty(), 30000);

    session.close();
    // No event loop runs between close() and this check, so the end must have been told inside
    // close() itself.
    QCOMPARE(ended.size(), 1);
    QVERIFY(session.lastResult().aborted);
    QVERIFY(!session.isRunning());
    QVERIFY(session.isClosed());
    QVERIFY(!session.start(folder.adbFile(), {"devices"}, 30000));
    QCOMPARE(folder.journal(), QList<QStringList>{{"install"}});
    QVERIFY(!processIsAlive(folder.pids().value(0)));
}

namespace {

// A Qt message handler is a plain function that cannot capture anything, so the lines are gathered
// in a variable at file level.
QStringList adbDebugLines;

void collectAdbDebug(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    // The category arrives as a C string, and wrapping it compares the text instead of the
    // pointers. Messages of other categories are dropped while this handler is installed.
    if (QByteArray(context.category) == "vormix.adb") {
        adbDebugLines << text;
    }
}

} // namespace

void TestSession::debugLogTellsEveryRunWhenSwitchedOn()
{
    QVERIFY2(!lcAdb().isDebugEnabled(), "off by default");
    DeliveredFolder folder(DeliveredFolder::Adb);
    // The distinct ending would be lost if the log shortened the text.
    const QString longError = QString(5000, 'e') + " THE END";
    QVERIFY(folder.writePlan("run devices\nerr=" + longError + "\nexit=3\n"));
    ChildProcess process;
    AdbSession session(&process);

    runToEnd(session, folder.adbFile(), {"devices"}, 30000);
    QCOMPARE(adbDebugLines.size(), 0);

    // As QT_LOGGING_RULES="vormix.adb.debug=true" does.
    QLoggingCategory::setFilterRules("vormix.adb.debug=true");
    adbDebugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectAdbDebug);
    runToEnd(session, folder.adbFile(), {"devices"}, 30000);
    // The handler and the filter rules hold for the whole process. Both are put back before the
    // checks, since a failing check returns from the function at once.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    const QString told = adbDebugLines.join('\n');
    QVERIFY2(told.contains("adb (devices) started: true exit: 3"), qPrintable(told.left(300)));
    QVERIFY(told.contains("exit: 3"));
    QVERIFY(told.contains(" ms"));
    QVERIFY2(told.contains(longError), "the whole error text, uncut");
}

// This main creates a QCoreApplication, enough for the event loop and processes without a display.
QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
