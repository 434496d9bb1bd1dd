// The flows' adb runs end with the program, however it ends, except an install's or a removal's
// own run, which must finish after Close. A copy of this test program is the "program": it starts
// one run through AdbSession and is then killed; this test, made the subreaper of what it leaves
// behind, reaps the orphaned adb itself and sees how it ended.

#include "adbsession.h"
#include "deliveredfolder.h"
#include "tiedchildprocess.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The "program": starts "adb devices" as a short run, or "adb install" as a long one, and waits.
int runAsProgram(const QString& adb, bool longRun)
{
    AdbProcess process;
    AdbSession session(&process);
    const QStringList arguments{longRun ? "install" : "devices"};
    if (!session.start(adb, arguments, longRun ? AdbSession::noTimeLimit : 30000)) {
        return 2;
    }
    std::printf("%lld\n", static_cast<long long>(session.processId()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

class TestAdbProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endsWithTheProgram_data();
    void endsWithTheProgram();
};

void TestAdbProcess::initTestCase()
{
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
}

void TestAdbProcess::endsWithTheProgram_data()
{
    QTest::addColumn<bool>("longRun");
    QTest::addColumn<int>("signal");
    // Sent to the program's whole process group, as Ctrl-C on its terminal is.
    QTest::addColumn<bool>("toGroup");
    QTest::addColumn<bool>("outlives");

    QTest::newRow("short run, SIGTERM") << false << int(SIGTERM) << false << false;
    QTest::newRow("short run, SIGKILL") << false << int(SIGKILL) << false << false;
    QTest::newRow("short run, Ctrl-C") << false << int(SIGINT) << true << false;
    QTest::newRow("long run, SIGKILL") << true << int(SIGKILL) << false << true;
    QTest::newRow("long run, Ctrl-C") << true << int(SIGINT) << true << true;
}

void TestAdbProcess::endsWithTheProgram()
{
    QFETCH(bool, longRun);
    QFETCH(int, signal);
    QFETCH(bool, toGroup);
    QFETCH(bool, outlives);

    DeliveredFolder folder;
    QVERIFY(folder.writePlan("run devices\nwait_for_file=release\nrun install\n"
                             "wait_for_file=release\n"));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VORMIX_TEST_PROGRAM_ADB", folder.adbFile());
    environment.insert("VORMIX_TEST_PROGRAM_LONG", longRun ? "1" : "0");
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(program.waitForReadyRead(20000));
    const pid_t adb = static_cast<pid_t>(program.readLine().trimmed().toLongLong());
    QVERIFY(adb > 0);
    bool reapedHere = false;
    // A failing case leaves no adb behind either.
    const auto leftover = qScopeGuard([&] {
        if (!reapedHere) {
            ::kill(adb, SIGKILL);
            ::waitpid(adb, nullptr, 0);
        }
    });
    QTRY_COMPARE_WITH_TIMEOUT(folder.allRuns().size(), 1, 20000);
    QVERIFY(processIsAlive(adb));

    QVERIFY(program.processId() > 0);
    const auto programId = static_cast<pid_t>(program.processId());
    // The program leads a group of its own, as a shell's job does.
    QCOMPARE(::getpgid(programId), programId);
    ::kill(toGroup ? -programId : programId, signal);
    QVERIFY(program.waitForFinished(20000));

    // The orphan is this test's to reap now.
    if (outlives) {
        QVERIFY(processIsAlive(adb));
        QFile(folder.root() + "/libexec/release").open(QIODevice::WriteOnly);
    }
    int status = 0;
    if (outlives) {
        QCOMPARE(::waitpid(adb, &status, 0), adb);
        reapedHere = true;
        QVERIFY2(WIFEXITED(status), "the long run did not finish by itself");
        return;
    }
    // Once reaped, it is gone: the macro may ask again.
    const auto reaped = [&] {
        reapedHere = reapedHere || ::waitpid(adb, &status, WNOHANG) == adb;
        return reapedHere;
    };
    QTRY_VERIFY_WITH_TIMEOUT(reaped(), 20000);
    QVERIFY(WIFSIGNALED(status));
    // Ctrl-C reaches a short run itself too: whichever signal came first ended it.
    if (toGroup) {
        QVERIFY(WTERMSIG(status) == signal || WTERMSIG(status) == SIGKILL);
    } else {
        QCOMPARE(WTERMSIG(status), SIGKILL);
    }
}

int main(int argc, char** argv)
{
    const QByteArray adb = qgetenv("VORMIX_TEST_PROGRAM_ADB");
    if (!adb.isEmpty()) {
        ::setpgid(0, 0);
        QCoreApplication app(argc, argv);
        return runAsProgram(QString::fromLocal8Bit(adb),
                            qgetenv("VORMIX_TEST_PROGRAM_LONG") == "1");
    }
    QCoreApplication app(argc, argv);
    TestAdbProcess test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_adbprocess.moc"
