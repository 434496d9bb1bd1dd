// One copy per user: the real program started twice, with its own runtime folder.
#include "deliveredfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aSecondStartBringsTheFirstForward();
    void aKilledCopyLeavesNoLockBehind();
    void aHungCopyIsToldNotWaitedFor();

private:
    QProcess* start();
    // The process id that the lock file names.
    qint64 lockHolder() const;
    // Whether a copy answers on the socket: a file left by a killed copy refuses connections.
    bool someoneListens() const;
    // Everything the process wrote to its error stream so far.
    QByteArray errorsOf(QProcess* process);

    std::unique_ptr<DeliveredFolder> folder;
    std::unique_ptr<QTemporaryDir> runtime;
    QList<QProcess*> started;
    QHash<QProcess*, QByteArray> errors;
};

void TestSingleInstance::init()
{
    folder = std::make_unique<DeliveredFolder>();
    runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime->isValid());
    QVERIFY(QFile::setPermissions(runtime->path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(folder->writePlan(oneHeadsetPlan()));
    const QString program = folder->binDir() + "/VormixOculusQuest";
    QVERIFY(QFile::copy(QStringLiteral(PROGRAM), program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
}

void TestSingleInstance::cleanup()
{
    for (QProcess* process : started) {
        // A process that has ended has the id 0, and kill(0) would reach every test of the run.
        if (process->processId() > 0) {
            ::kill(static_cast<pid_t>(process->processId()), SIGCONT);
        }
        process->kill();
        process->waitForFinished(5000);
        delete process;
    }
    started.clear();
    errors.clear();
    // A copy killed while it forks adb can leave the fork behind, blocked before its exec for a
    // parent that is gone (Qt's process launcher waits on an eventfd there). Such a fork still
    // runs this test's copy of the program; nothing else does.
    const QString program = QFileInfo(folder->binDir() + "/VormixOculusQuest").canonicalFilePath();
    const QStringList processes = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : processes) {
        bool isNumber = false;
        const int pid = entry.toInt(&isNumber);
        if (isNumber && pid > 0 &&
            QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == program) {
            ::kill(pid, SIGKILL);
        }
    }
}

QByteArray TestSingleInstance::errorsOf(QProcess* process)
{
    return errors[process] += process->readAllStandardError();
}

QProcess* TestSingleInstance::start()
{
    auto* process = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime->path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(folder->binDir() + "/VormixOculusQuest", QStringList());
    started.append(process);
    return process;
}

qint64 TestSingleInstance::lockHolder() const
{
    QFile lock(runtime->path() + "/vormix-oculus-quest.lock");
    return lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong() : 0;
}

bool TestSingleInstance::someoneListens() const
{
    QLocalSocket probe;
    probe.connectToServer(runtime->path() + "/vormix-oculus-quest.socket");
    return probe.waitForConnected(1000);
}

void TestSingleInstance::aSecondStartBringsTheFirstForward()
{
    QProcess* first = start();
    QTRY_VERIFY_WITH_TIMEOUT(someoneListens(), 20000);

    QProcess* second = start();
    QVERIFY(second->waitForFinished(20000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    QCOMPARE(first->state(), QProcess::Running);
    QTRY_VERIFY_WITH_TIMEOUT(errorsOf(first).contains("come to the front"), 5000);
}

void TestSingleInstance::aKilledCopyLeavesNoLockBehind()
{
    QProcess* first = start();
    QTRY_VERIFY_WITH_TIMEOUT(someoneListens(), 20000);
    first->kill();
    QVERIFY(first->waitForFinished(5000));

    // The lock and the socket name a dead process: the next start takes both over, and a third
    // start finds that one.
    QTRY_VERIFY_WITH_TIMEOUT(!someoneListens(), 5000);
    QProcess* second = start();
    QTRY_VERIFY_WITH_TIMEOUT(lockHolder() == second->processId() && someoneListens(), 20000);
    QProcess* third = start();
    QVERIFY(third->waitForFinished(20000));
    QCOMPARE(third->exitCode(), 0);
    QCOMPARE(second->state(), QProcess::Running);
    QTRY_VERIFY_WITH_TIMEOUT(errorsOf(second).contains("come to the front"), 5000);
}

void TestSingleInstance::aHungCopyIsToldNotWaitedFor()
{
    QProcess* first = start();
    QTRY_VERIFY_WITH_TIMEOUT(someoneListens(), 20000);
    QVERIFY(first->processId() > 0);
    QCOMPARE(::kill(static_cast<pid_t>(first->processId()), SIGSTOP), 0);

    QProcess* second = start();
    const QByteArray named = "process " + QByteArray::number(first->processId());
    QTRY_VERIFY_WITH_TIMEOUT(errorsOf(second).contains(named), 20000);
    QVERIFY(errorsOf(second).contains("does not answer"));
    // Its own window waits for the person; the hung copy is left as it is.
    QCOMPARE(second->state(), QProcess::Running);
    QCOMPARE(first->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
