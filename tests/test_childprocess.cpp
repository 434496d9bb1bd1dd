// The process object of every adb run: started with vfork and execve, it must end, tell and clean
// up as QProcess does, with QProcess's words for a start that fails.

#include "childprocess.h"
#include "deliveredfolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// Runs short shell scripts through ChildProcess and checks what it tells: output, exit code,
// signals and the moment of the end. Many tests run with the end noticed through a pidfd and again
// by polling, since both ways must look the same from outside. runScript does the common part,
// collecting in an Outcome what the signals told and comparing it with the object's state
// afterwards. Where QProcess sets the standard, a real QProcess is started the same way and
// compared. The rest counts descriptors and looks up process ids to show that nothing is left
// behind.
const QString shell = QStringLiteral("/bin/sh");

// System in the filter lets pipes and sockets be listed, which are neither files nor folders. The
// number means something only beside an earlier one from the same process.
int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::NoDotAndDotDot | QDir::System)
        .size();
}

// The process group of a process, from its /proc stat line (after the name, which may hold
// blanks: state, parent, group).
qint64 groupOfStatLine(const QByteArray& line)
{
    // From "12 (a) b) S 10 20 ..." the last ')' is the one that ends the name; two further on
    // starts "S 10 20", so field 2 is the group, 20. Searching for the first ')' would break on
    // such a name.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 2 ? fields[2].toLongLong() : -1;
}

class OwnGroupProcess : public ChildProcess
{
protected:
    // Both zeros mean the caller, so the child leads a new group whose number is its own pid.
    // After vfork the child runs in the parent's memory until execve, so a hook must keep to plain
    // system calls and leave the program's variables alone.
    void setupChildProcess() override { ::setpgid(0, 0); }
};

// The defaults stand for an end that was never told: exit code -1 and a count of 0. The count is a
// number and not a flag, so that a finished() told twice shows as well.
struct Outcome
{
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int finishedTold = 0;
    bool outputToldAsItCame = false;
};

// Runs the script to its end, reading as AdbSession does: on readyRead, and what is left at the
// end. Blocking: through waitForFinished, as at shutdown.
Outcome runScript(const QString& script, bool polling, bool blocking)
{
    ChildProcess process;
    // Chosen before the start, since that is when the process begins to be watched.
    process.setExitPollingForTests(polling);
    Outcome outcome;
    QObject::connect(&process, &ChildProcess::readyReadStandardOutput, [&] {
        outcome.out += process.readAllStandardOutput();
        outcome.outputToldAsItCame = true;
    });
    QObject::connect(&process, &ChildProcess::readyReadStandardError,
                     [&] { outcome.err += process.readAllStandardError(); });
    QObject::connect(&process, &ChildProcess::finished, [&](int code, QProcess::ExitStatus status) {
        outcome.exitCode = code;
        outcome.status = status;
        ++outcome.finishedTold;
    });
    QSignalSpy finished(&process, &ChildProcess::finished);
    process.start(shell, {"-c", script});
    // The two ways differ in who notices the end: waitForFinished does so without an event loop,
    // while the spy's wait runs one and lets the notifiers or the timer act.
    if (blocking) {
        if (!process.waitForFinished(60000)) {
            qWarning("not finished");
        }
    } else if (!finished.wait(60000)) {
        qWarning("not finished");
    }
    // Output that was not yet read when the end was told is still in the object, and reading it
    // here completes the text.
    outcome.out += process.readAllStandardOutput();
    outcome.err += process.readAllStandardError();
    if (process.state() != QProcess::NotRunning || process.exitCode() != outcome.exitCode ||
        process.exitStatus() != outcome.status) {
        qWarning("the state disagrees with finished()");
        // No real count is negative, so -1 makes the callers' comparison with 1 fail even though
        // finished() was told.
        outcome.finishedTold = -1;
    }
    return outcome;
}

// One call makes four rows, pidfd and polled, each with the event loop and with waitForFinished,
// all expecting the same result.
void addWatchRows(const char* name, const QString& script, const QByteArray& out,
                  const QByteArray& err, int exitCode, QProcess::ExitStatus status)
{
    for (bool polling : {false, true}) {
        for (bool blocking : {false, true}) {
            const QString row = QString("%1, %2, %3")
                                    .arg(name, polling ? "polled" : "pidfd",
                                         blocking ? "waitForFinished" : "event loop");
            QTest::newRow(qPrintable(row))
                << script << polling << blocking << out << err << exitCode << status;
        }
    }
}

} // namespace

class TestChildProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endings_data();
    void endings();
    void grandchildHoldingThePipesDoesNotHoldTheEnd_data();
    void grandchildHoldingThePipesDoesNotHoldTheEnd();
    void startThatFailsIsToldInQProcesssWords_data();
    void startThatFailsIsToldInQProcesssWords();
    void environmentIsTheOneAtStart();
    void hookRunsInTheChild_data();
    void hookRunsInTheChild();
    void secondStartIsRefusedWhileRunning();
    void waitForFinishedStopsAtItsLimit();
    void destructionKillsAndReapsAndLeavesNoDescriptor();
    void qprocessBesideItKeepsItsOwnExit();
};

void TestChildProcess::initTestCase()
{
    // The spies keep signal arguments as QVariant, and QTest columns hold the exit status, so both
    // types must be known to the meta-object system before a test uses them.
    qRegisterMetaType<QProcess::ProcessError>();
    qRegisterMetaType<QProcess::ExitStatus>();
}

void TestChildProcess::endings_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("polling");
    QTest::addColumn<bool>("blocking");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QProcess::ExitStatus>("status");

    addWatchRows("both streams and a code", "printf 'out\\n'; printf 'err\\n' >&2; exit 3", "out\n",
                 "err\n", 3, QProcess::NormalExit);
    // A pipe holds 64 KiB by default on Linux, so the child blocks after that until someone reads.
    // Both ways of waiting must therefore keep emptying the pipe; otherwise neither side would
    // move. The "end" shows that the last bytes arrive too.
    addWatchRows("more than a pipe holds", "head -c 1048576 /dev/zero; printf end",
                 QByteArray(1 << 20, '\0') + "end", QByteArray(), 0, QProcess::NormalExit);
    // Nothing writes to a child; a read ends at once instead of hanging.
    addWatchRows("its input is /dev/null", "read -r line; echo \"read $?\"", "read 1\n",
                 QByteArray(), 0, QProcess::NormalExit);
    // The child gets the program's signal mask back, not the one blocked around vfork.
    addWatchRows("its signals unblocked", "kill -TERM $$; echo survived", QByteArray(),
                 QByteArray(), SIGTERM, QProcess::CrashExit);
    // For a child ended by a signal the exit code is the signal's number, here 9, and the status
    // is CrashExit. What it wrote before dying must still arrive.
    addWatchRows("killed", "printf before; kill -9 $$", "before", QByteArray(), SIGKILL,
                 QProcess::CrashExit);
}

void TestChildProcess::endings()
{
    QFETCH(QString, script);
    QFETCH(bool, polling);
    QFETCH(bool, blocking);

    const Outcome outcome = runScript(script, polling, blocking);
    // Compared first: 0 means the end was never told, 2 that it was told twice, -1 that the
    // object's state did not fit the signal.
    QCOMPARE(outcome.finishedTold, 1);
    QTEST(outcome.out, "out");
    QTEST(outcome.err, "err");
    QTEST(outcome.exitCode, "exitCode");
    QTEST(outcome.status, "status");
    QVERIFY2(outcome.outputToldAsItCame || outcome.out.isEmpty(),
             "readyReadStandardOutput told the output");
}

void TestChildProcess::grandchildHoldingThePipesDoesNotHoldTheEnd_data()
{
    QTest::addColumn<bool>("polling");
    QTest::newRow("pidfd") << false;
    QTest::newRow("polled") << true;
}

// As an adb client that starts the server: the server keeps the client's pipes open.
void TestChildProcess::grandchildHoldingThePipesDoesNotHoldTheEnd()
{
    QFETCH(bool, polling);
    // The sleep in the background inherits both output pipes and lives on after the shell. The
    // script prints its pid and then "hi", so splitting at the line ends gives three parts, the
    // last one empty.
    const Outcome outcome = runScript("sleep 30 & echo $!; echo hi", polling, false);
    QCOMPARE(outcome.finishedTold, 1);
    const QList<QByteArray> lines = outcome.out.split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[1], QByteArray("hi"));
    const qint64 grandchild = lines[0].toLongLong();
    // An object that waited for the pipes to close would tell the end after 30 seconds, still
    // within the 60 that runScript allows. The sleep would be gone by then, so finding it alive
    // proves the end was told at once.
    QVERIFY2(processIsAlive(grandchild), "finished was told while the pipes were still open");
    ::kill(static_cast<pid_t>(grandchild), SIGKILL);
}

void TestChildProcess::startThatFailsIsToldInQProcesssWords_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("not executable") << "not executable";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("not on PATH") << "not on PATH";
    QTest::newRow("no program") << "no program";
}

void TestChildProcess::startThatFailsIsToldInQProcesssWords()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Nothing is made at this path yet, so "missing" needs no branch of its own below.
    QString program = dir.filePath("adb");
    if (kind == "not executable") {
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(program));
    } else if (kind == "not on PATH") {
        // Without a slash the name is looked up on PATH, which is another way to fail than a path
        // that leads nowhere.
        program = "vormix-no-such-program";
    } else if (kind == "no program") {
        program.clear();
    }

    // The oracle: QProcess, started the same way.
    QProcess oracle;
    QSignalSpy oracleErrors(&oracle, &QProcess::errorOccurred);
    oracle.start(program, {"devices"});
    // Records whether QProcess tells this failure within start() or only later from the event
    // loop. ChildProcess has to do it at the same moment, as a caller may rely on having the error
    // when start() returns.
    const int oracleToldInStart = oracleErrors.size();
    QTRY_COMPARE_WITH_TIMEOUT(oracleErrors.size(), 1, 10000);

    ChildProcess process;
    QSignalSpy errors(&process, &ChildProcess::errorOccurred);
    QSignalSpy finished(&process, &ChildProcess::finished);
    process.start(program, {"devices"});
    QCOMPARE(errors.size(), oracleToldInStart);
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 10000);
    QCOMPARE(errors[0][0].value<QProcess::ProcessError>(), QProcess::FailedToStart);
    QCOMPARE(process.errorString(), oracle.errorString());
    QCOMPARE(process.error(), oracle.error());
    QCOMPARE(process.state(), QProcess::NotRunning);
    QCOMPARE(process.processId(), oracle.processId());
    // A process that never started has no end either: waiting for it is refused and finished()
    // stays silent, so errorOccurred is the only signal a caller gets.
    QVERIFY(!process.waitForFinished(100));
    QCOMPARE(finished.size(), 0);
}

void TestChildProcess::environmentIsTheOneAtStart()
{
    const QByteArray name = "VORMIX_CHILD_TEST";
    // Two values in turn: an environment copied once and kept would pass with the first and print
    // it again for the second.
    for (const QByteArray& value : {QByteArray("first"), QByteArray("second")}) {
        qputenv(name, value);
        const Outcome outcome = runScript("printf %s \"$VORMIX_CHILD_TEST\"", false, false);
        QCOMPARE(outcome.out, value);
    }
    qunsetenv(name);
}

void TestChildProcess::hookRunsInTheChild_data()
{
    QTest::addColumn<bool>("ownGroup");
    QTest::newRow("a hook that makes a group") << true;
    QTest::newRow("no hook") << false;
}

void TestChildProcess::hookRunsInTheChild()
{
    QFETCH(bool, ownGroup);
    std::unique_ptr<ChildProcess> process(ownGroup ? new OwnGroupProcess : new ChildProcess);
    QSignalSpy finished(process.get(), &ChildProcess::finished);
    // read is built into the shell and $$ is the shell's own pid, so the line describes the very
    // process that was started and not a helper such as cat.
    process->start(shell, {"-c", "read -r line < /proc/$$/stat; echo \"$line\""});
    // Taken while the child is known to be running; the group is compared with it after the end.
    const qint64 pid = process->processId();
    QVERIFY(finished.wait(10000));
    const qint64 group = groupOfStatLine(process->readAllStandardOutput().trimmed());
    // With the hook the group equals the child's pid; without it the child stays in the group of
    // this program, as any child does.
    QCOMPARE(group, ownGroup ? pid : qint64(::getpgrp()));
}

void TestChildProcess::secondStartIsRefusedWhileRunning()
{
    ChildProcess process;
    QSignalSpy finished(&process, &ChildProcess::finished);
    // With exec the sleep takes the shell's place, so the kill below hits the sleep itself and
    // leaves none running on its own.
    process.start(shell, {"-c", "exec sleep 30"});
    const qint64 pid = process.processId();
    QVERIFY(pid > 0);
    // Expects the warning as well as hiding it: the test fails if the second start is refused
    // without these words.
    QTest::ignoreMessage(QtWarningMsg, "ChildProcess::start: Process is already running");
    process.start(shell, {"-c", "exit 5"});
    QCOMPARE(process.processId(), pid);
    QCOMPARE(process.state(), QProcess::Running);
    process.kill();
    QVERIFY(finished.wait(10000));
    // One end for two calls of start(): the refused one adds no signal, and its exit code 5 never
    // appears.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
}

void TestChildProcess::waitForFinishedStopsAtItsLimit()
{
    ChildProcess process;
    QSignalSpy finished(&process, &ChildProcess::finished);
    process.start(shell, {"-c", "exec sleep 30"});
    // Running out of time only sets the error to Timedout. The child keeps running and can still
    // be killed and waited for, as the next lines do.
    QVERIFY(!process.waitForFinished(50));
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(process.error(), QProcess::Timedout);
    process.kill();
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    // Nothing is running any more, so the wait gives false even though the process did finish.
    QVERIFY(!process.waitForFinished(10));
}

void TestChildProcess::destructionKillsAndReapsAndLeavesNoDescriptor()
{
    // Taken before the first child, so that a single descriptor left by any of the 50 shows as a
    // difference.
    const int descriptorsBefore = openDescriptors();
    QList<qint64> pids;
    for (int i = 0; i < 50; ++i) {
        auto process = std::make_unique<ChildProcess>();
        // Picks 3, 7 and so on up to 47, all odd, so the polled ones are among those still running
        // when their object goes; the other odd ones cover the same case with a pidfd.
        process->setExitPollingForTests(i % 4 == 3);
        // Half end on their own before the object goes, half are running when it goes.
        process->start(shell, {"-c", i % 2 == 0 ? "exit 0" : "exec sleep 30"});
        pids << process->processId();
        if (i % 2 == 0) {
            // Made after the start without missing anything, because the end is told from the
            // event loop, which first runs in the wait below.
            QSignalSpy finished(process.get(), &ChildProcess::finished);
            QVERIFY(finished.wait(10000));
        }
    }
    // Notifiers retired in a slot go with the next events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(openDescriptors(), descriptorsBefore);
    // Looked at only after all the objects are gone, so that a child left behind by any of them is
    // found by its pid.
    for (qint64 pid : pids) {
        // A zombie would still answer: it is our child until reaped.
        QVERIFY2(!processIsAlive(pid), qPrintable(QString::number(pid)));
    }
}

// Tests and the bench still start programs with QProcess; neither may reap the other's child.
void TestChildProcess::qprocessBesideItKeepsItsOwnExit()
{
    QProcess theirs;
    ChildProcess ours;
    QSignalSpy theirsFinished(&theirs, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    QSignalSpy oursFinished(&ours, &ChildProcess::finished);
    // Ends 0.2 seconds after the other, with another code. If ChildProcess waited for any child
    // instead of its own pid, it could take this exit and leave QProcess without its 5.
    theirs.start(shell, {"-c", "sleep 0.2; exit 5"});
    ours.start(shell, {"-c", "exit 4"});
    QVERIFY(oursFinished.wait(10000));
    // Looks at the count and not for a new signal, since this process may have ended during the
    // wait above.
    QTRY_COMPARE_WITH_TIMEOUT(theirsFinished.size(), 1, 10000);
    QCOMPARE(ours.exitCode(), 4);
    QCOMPARE(theirs.exitCode(), 5);
    QCOMPARE(theirs.exitStatus(), QProcess::NormalExit);
}

// Supplies the QCoreApplication whose event loop the spies' waits run; no display is needed.
QTEST_GUILESS_MAIN(TestChildProcess)
#include "test_childprocess.moc"
