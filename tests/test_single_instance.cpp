// One copy per user: the real program started twice, with its own runtime folder; the lock's
// folder, and a lock and a socket planted by another user; and a copy against one built before it,
// whose socket was Qt's local socket.
#include "deliveredfolder.h"
#include "singleinstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(SingleInstance::Claim)

namespace {

// Not the user who runs the test, whoever that is (the machines that run it are often root).
constexpr uid_t otherUser = 12345;

// A process whose standard input is a terminal of its own, as a start from a shell has.
class ProcessAtTerminal : public QProcess
{
public:
    ProcessAtTerminal() : terminal(::posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0) {
            name = ::ptsname(terminal);
        }
    }
    ~ProcessAtTerminal() override
    {
        if (terminal >= 0) {
            ::close(terminal);
        }
    }
    ProcessAtTerminal(const ProcessAtTerminal&) = delete;
    ProcessAtTerminal& operator=(const ProcessAtTerminal&) = delete;
    bool hasTerminal() const { return !name.isEmpty(); }

protected:
    void setupChildProcess() override
    {
        const int side = ::open(name.constData(), O_RDWR | O_NOCTTY);
        if (side >= 0) {
            ::dup2(side, STDIN_FILENO);
            ::close(side);
        }
    }

private:
    int terminal;
    QByteArray name;
};

bool giveToOtherUser(const QString& path)
{
    return ::lchown(QFile::encodeName(path).constData(), otherUser, otherUser) == 0;
}

struct Owner
{
    bool exists = false;
    uid_t uid = 0;
    mode_t mode = 0;
};

Owner ownerOf(const QString& path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return {};
    }
    return {true, info.st_uid, info.st_mode & 07777};
}

// A copy of the program that another user would fake: a lock held by a live process, and a
// socket that answers every start as a first copy would, in the old words and the new.
class Impostor : public QObject
{
public:
    [[nodiscard]] bool plant(const QString& folder, bool withSocket)
    {
        lock = std::make_unique<QLockFile>(folder + "/vormix-oculus-quest.lock");
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0) || !giveToOtherUser(folder + "/vormix-oculus-quest.lock")) {
            return false;
        }
        if (!withSocket) {
            return true;
        }
        const QString socketPath = folder + "/vormix-oculus-quest.socket";
        server = std::make_unique<QLocalServer>();
        if (!server->listen(socketPath) || !giveToOtherUser(socketPath)) {
            return false;
        }
        connect(server.get(), &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = server->nextPendingConnection()) {
                connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                    if (!socket->canReadLine()) {
                        return;
                    }
                    const QByteArray line = socket->readLine();
                    CopyFacts later;
                    if (line == "raise\n") {
                        socket->write("raised\n");
                    } else if (readFactsLine(line, &later) == "raise") {
                        later.processId = QCoreApplication::applicationPid();
                        socket->write(factsLine("raised", later));
                    }
                    ++answered;
                    socket->flush();
                });
            }
        });
        return true;
    }

    int answered = 0;

private:
    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<QLocalServer> server;
};

// A first copy as the build before this one answered: Qt's local server, on a thread of its own
// since the later start waits without an event loop.
class EarlierCopy : public QThread
{
public:
    EarlierCopy(const QString& socketPath, const QByteArray& reply)
        : path(socketPath), answer(reply)
    {
    }
    [[nodiscard]] bool listens()
    {
        start();
        listening.acquire();
        return ready;
    }
    QByteArray asked;

protected:
    void run() override
    {
        QLocalServer server;
        ready = server.listen(path);
        listening.release();
        if (!ready || !server.waitForNewConnection(20000)) {
            return;
        }
        QLocalSocket* socket = server.nextPendingConnection();
        while (!socket->canReadLine() && socket->waitForReadyRead(20000)) {
        }
        asked = socket->readLine();
        socket->write(answer);
        socket->waitForBytesWritten(20000);
        socket->disconnectFromServer();
    }

private:
    const QString path;
    const QByteArray answer;
    QSemaphore listening;
    bool ready = false;
};

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aSecondStartSaysWhatItDid_data();
    void aSecondStartSaysWhatItDid();
    void aKilledCopyLeavesNoLockBehind();
    void aHungCopyIsToldNotWaitedFor();
    void aRuntimeFolderNotTheUsersOwnIsPassedOver_data();
    void aRuntimeFolderNotTheUsersOwnIsPassedOver();
    void aLockOrSocketNotTheUsersIsIgnored_data();
    void aLockOrSocketNotTheUsersIsIgnored();
    void theFactsCrossTheSocketWhole_data();
    void theFactsCrossTheSocketWhole();
    void aStartElsewhereIsNotRaised_data();
    void aStartElsewhereIsNotRaised();
    void aStartOnAnotherDisplayIsToldWhere_data();
    void aStartOnAnotherDisplayIsToldWhere();
    void aStartOfAnEarlierBuildIsAnswered_data();
    void aStartOfAnEarlierBuildIsAnswered();
    void aCopyOfAnEarlierBuildIsAsked_data();
    void aCopyOfAnEarlierBuildIsAsked();

private:
    // The program's environment: this test's runtime, cache and temporary folders.
    QProcessEnvironment environment() const;
    QProcess* start(const QProcessEnvironment& environment);
    QProcess* start() { return start(environment()); }
    // The same, with a terminal on its standard input; null when the system gives none.
    QProcess* startAtTerminal(const QProcessEnvironment& environment);
    // True once the program's window has asked adb anything, false when the program ended
    // without: a window that is shown wakes adb at once.
    [[nodiscard]] bool windowStarts(QProcess* process);
    // An X server of this test's own: its display (":1234"), or empty when none starts.
    QString startDisplay();
    // The process id that the lock file names.
    qint64 lockHolder() const;
    // Whether a copy answers on the socket: a file left by a killed copy refuses connections.
    bool someoneListens() const;
    // Everything the process wrote to its error stream so far.
    QByteArray errorsOf(QProcess* process);

    std::unique_ptr<DeliveredFolder> folder;
    std::unique_ptr<QTemporaryDir> runtime;
    // A temporary folder shared by every user, as /tmp is; and the user's cache folder.
    std::unique_ptr<QTemporaryDir> shared;
    std::unique_ptr<QTemporaryDir> cache;
    std::unique_ptr<Impostor> impostor;
    QList<QProcess*> started;
    QList<QProcess*> displays;
    QHash<QProcess*, QByteArray> errors;
};

void TestSingleInstance::init()
{
    folder = std::make_unique<DeliveredFolder>();
    runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime->isValid());
    QVERIFY(QFile::setPermissions(runtime->path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    shared = std::make_unique<QTemporaryDir>();
    QVERIFY(shared->isValid());
    QCOMPARE(::chmod(QFile::encodeName(shared->path()).constData(), 01777), 0);
    cache = std::make_unique<QTemporaryDir>();
    QVERIFY(cache->isValid());
    impostor = std::make_unique<Impostor>();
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
    impostor.reset();
    for (QProcess* display : displays) {
        display->terminate();
        display->waitForFinished(5000);
        delete display;
    }
    displays.clear();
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

QProcessEnvironment TestSingleInstance::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime->path());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache->path());
    environment.insert(QStringLiteral("TMPDIR"), shared->path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("VORMIX_DEMO"));
    return environment;
}

QString TestSingleInstance::startDisplay()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        return QString();
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Far from the low numbers that other X servers pick; one in use ends this one at once.
        const int number = 1000 + QRandomGenerator::global()->bounded(9000);
        auto* server = new QProcess;
        displays.append(server);
        server->start(QStringLiteral("Xvfb"),
                      {QStringLiteral(":%1").arg(number), QStringLiteral("-displayfd"),
                       QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-noreset")});
        // The number comes once the server listens.
        while (!server->canReadLine() && server->waitForReadyRead(10000)) {
        }
        if (server->canReadLine() && server->readLine().trimmed().toInt() == number) {
            return QStringLiteral(":%1").arg(number);
        }
    }
    return QString();
}

bool TestSingleInstance::windowStarts(QProcess* process)
{
    (void)QTest::qWaitFor(
        [&] { return !folder->allRuns().isEmpty() || process->state() == QProcess::NotRunning; },
        20000);
    return !folder->allRuns().isEmpty() && process->state() == QProcess::Running;
}

QProcess* TestSingleInstance::start(const QProcessEnvironment& environment)
{
    auto* process = new QProcess;
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(folder->binDir() + "/VormixOculusQuest", QStringList());
    started.append(process);
    return process;
}

QProcess* TestSingleInstance::startAtTerminal(const QProcessEnvironment& environment)
{
    auto* process = new ProcessAtTerminal;
    if (!process->hasTerminal()) {
        delete process;
        return nullptr;
    }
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
    // A line that is no copy's is dropped by the copy's own loop: a copy busy starting up, which
    // a second start would call silent after its limit, is not taken for one that listens yet.
    QLocalSocket probe;
    probe.connectToServer(runtime->path() + "/vormix-oculus-quest.socket");
    if (!probe.waitForConnected(1000)) {
        return false;
    }
    probe.write("hello\n");
    return probe.waitForDisconnected(1000);
}

void TestSingleInstance::aSecondStartSaysWhatItDid_data()
{
    // VORMIX_DEMO of each start: empty for a real headset.
    QTest::addColumn<QString>("firstDemo");
    QTest::addColumn<QString>("secondDemo");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    QTest::newRow("the same start again") << ""
                                          << "" << 0 << "already open; brought to the front";
    QTest::newRow("the same demo again") << "full"
                                         << "full" << 0 << "already open; brought to the front";
    QTest::newRow("a demo while the real headset's window is open")
        << ""
        << "full" << 3 << "on display offscreen, with a real headset; one copy runs per user";
    QTest::newRow("a demo with another scenario")
        << "ready"
        << "full" << 3 << "on display offscreen, with the simulated headset of the demo \"ready\"";
    QTest::newRow("a plain start while a demo is open")
        << "full"
        << "" << 3 << "with the simulated headset of the demo \"full\"";
}

void TestSingleInstance::aSecondStartSaysWhatItDid()
{
    QFETCH(QString, firstDemo);
    QFETCH(QString, secondDemo);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QProcessEnvironment firstEnvironment = environment();
    firstEnvironment.insert(QStringLiteral("VORMIX_DEMO"), firstDemo);
    QProcess* first = start(firstEnvironment);
    QTRY_VERIFY_WITH_TIMEOUT(someoneListens(), 20000);

    QProcessEnvironment secondEnvironment = environment();
    secondEnvironment.insert(QStringLiteral("VORMIX_DEMO"), secondDemo);
    QProcess* second = start(secondEnvironment);
    QVERIFY(second->waitForFinished(60000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), exitCode);
    const QByteArray terminal = errorsOf(second);
    QVERIFY2(terminal.contains(said.toUtf8()), terminal.constData());
    QVERIFY2(terminal.contains("process " + QByteArray::number(first->processId())),
             terminal.constData());

    QCOMPARE(first->state(), QProcess::Running);
    const QByteArray firstSaid =
        exitCode == 0 ? "come to the front" : "was told that this copy runs here";
    QTRY_VERIFY_WITH_TIMEOUT(errorsOf(first).contains(firstSaid), 5000);
    QVERIFY(exitCode != 0 || !errorsOf(first).contains("was told"));
    QVERIFY(exitCode == 0 || !errorsOf(first).contains("come to the front"));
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
    QVERIFY(third->waitForFinished(60000));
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
    // Its terminal is told too, not only the window.
    QVERIFY(errorsOf(second).contains("Vormix Oculus Quest is already open (" + named +
                                      ") but does not answer"));
    // Its own window waits for the person; the hung copy is left as it is.
    QCOMPARE(second->state(), QProcess::Running);
    QCOMPARE(first->state(), QProcess::Running);
}

void TestSingleInstance::aRuntimeFolderNotTheUsersOwnIsPassedOver_data()
{
    // In every row another user made the runtime folder that Qt falls back to, and planted a lock
    // and a socket in the shared temporary folder, where the lock once went in the end.
    QTest::addColumn<QString>("runtimeFolder");
    // The program's folder under the cache folder: "" (none yet), "foreign" or "loose".
    QTest::addColumn<QString>("cacheFolder");
    QTest::addColumn<bool>("lockInCache");

    QTest::newRow("runtime folder unset") << "unset"
                                          << "" << true;
    QTest::newRow("runtime folder another user's") << "foreign"
                                                   << "" << true;
    QTest::newRow("runtime folder missing and not creatable") << "missing"
                                                              << "" << true;
    QTest::newRow("runtime folder world-writable") << "world-writable"
                                                   << "" << true;
    QTest::newRow("the cache's folder another user's") << "unset"
                                                       << "foreign" << false;
    QTest::newRow("the cache's folder open to others") << "unset"
                                                       << "loose" << false;
}

void TestSingleInstance::aRuntimeFolderNotTheUsersOwnIsPassedOver()
{
    QFETCH(QString, runtimeFolder);
    QFETCH(QString, cacheFolder);
    QFETCH(bool, lockInCache);
    const passwd* user = ::getpwuid(::getuid());
    QVERIFY(user);
    const QString fallback = shared->path() + "/runtime-" + QString::fromLocal8Bit(user->pw_name);
    QVERIFY(QDir().mkdir(fallback));
    if (!giveToOtherUser(fallback)) {
        QSKIP("planting another user's folder needs root");
    }
    QVERIFY(impostor->plant(shared->path(), true));
    const QStringList sharedBefore =
        QDir(shared->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

    QProcessEnvironment environment = this->environment();
    const QString elsewhere = runtime->path() + "/elsewhere";
    if (runtimeFolder == "unset") {
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    } else if (runtimeFolder == "foreign") {
        QVERIFY(QDir().mkdir(elsewhere));
        QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
        QVERIFY(giveToOtherUser(elsewhere));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), elsewhere);
    } else if (runtimeFolder == "missing") {
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), elsewhere + "/no/such/folder");
    } else {
        QVERIFY(QDir().mkdir(elsewhere));
        QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0777), 0);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), elsewhere);
    }
    const QString lockFolder = cache->path() + "/vormix-oculus-quest";
    if (!cacheFolder.isEmpty()) {
        QVERIFY(QDir().mkdir(lockFolder));
        QCOMPARE(::chmod(QFile::encodeName(lockFolder).constData(),
                         cacheFolder == "loose" ? 0755 : 0700),
                 0);
        if (cacheFolder == "foreign") {
            QVERIFY(giveToOtherUser(lockFolder));
        }
    }

    QProcess* program = start(environment);
    QVERIFY2(windowStarts(program), errorsOf(program).constData());
    QCOMPARE(impostor->answered, 0);
    const QByteArray terminal = errorsOf(program);
    QCOMPARE(terminal.count(lockInCache ? "The one-copy lock is in" : "without the one-copy rule"),
             1);

    // Nothing of the program's is in the shared folder, and what the other user put there stays.
    QCOMPARE(QDir(shared->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             sharedBefore);
    QCOMPARE(ownerOf(shared->path() + "/vormix-oculus-quest.lock").uid, otherUser);
    const Owner lock = ownerOf(lockFolder + "/vormix-oculus-quest.lock");
    if (!lockInCache) {
        QVERIFY(!lock.exists);
        return;
    }
    QVERIFY(lock.exists);
    QCOMPARE(lock.uid, ::getuid());
    const Owner folderOwner = ownerOf(lockFolder);
    QCOMPARE(folderOwner.uid, ::getuid());
    QCOMPARE(folderOwner.mode, mode_t(0700));
    // A later start finds this copy there.
    QProcess* second = start(environment);
    QVERIFY(second->waitForFinished(60000));
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(errorsOf(second).contains("already open; brought to the front"));
}

void TestSingleInstance::aLockOrSocketNotTheUsersIsIgnored_data()
{
    QTest::addColumn<bool>("withSocket");

    QTest::newRow("a lock and a socket") << true;
    QTest::newRow("a lock alone") << false;
}

void TestSingleInstance::aLockOrSocketNotTheUsersIsIgnored()
{
    QFETCH(bool, withSocket);
    if (!impostor->plant(runtime->path(), withSocket)) {
        QSKIP("planting another user's files needs root");
    }

    QProcess* program = start();
    QVERIFY2(windowStarts(program), errorsOf(program).constData());
    QCOMPARE(impostor->answered, 0);
    QCOMPARE(errorsOf(program).count("is ignored"), withSocket ? 2 : 1);
    // The folder is the user's again: the lock is this copy's, and a later start finds it.
    const Owner lock = ownerOf(runtime->path() + "/vormix-oculus-quest.lock");
    QCOMPARE(lock.uid, ::getuid());
    QCOMPARE(lockHolder(), program->processId());
    QTRY_VERIFY_WITH_TIMEOUT(someoneListens(), 20000);
    QCOMPARE(ownerOf(runtime->path() + "/vormix-oculus-quest.socket").uid, ::getuid());
}

void TestSingleInstance::theFactsCrossTheSocketWhole_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("demo");

    QTest::newRow("an X display") << ":0"
                                  << "";
    QTest::newRow("a remote display and a scenario") << "host.example:10"
                                                     << "old-system";
    QTest::newRow("spaces, equals and percent signs") << "a b=c%20"
                                                      << "x y\nz";
    QTest::newRow("beyond ASCII") << QString::fromUtf8("\xc3\xa9"
                                                       "cran")
                                  << "";
}

void TestSingleInstance::theFactsCrossTheSocketWhole()
{
    QFETCH(QString, display);
    QFETCH(QString, demo);
    const QByteArray line = factsLine("raised", {4242, display, demo});
    QCOMPARE(line.count('\n'), 1);
    QVERIFY(line.endsWith('\n'));
    CopyFacts read;
    QCOMPARE(readFactsLine(line, &read), QByteArray("raised"));
    QCOMPARE(read.processId, 4242);
    QCOMPARE(read.display, display);
    QCOMPARE(read.demo, demo);

    // Lines that are no copy's of ours leave the facts as they were.
    for (const QByteArray& other :
         {QByteArray("raised\n"), QByteArray("raised pid=x display=:0\n"),
          QByteArray("raised pid=0\n"), QByteArray("raised pid=5 display\n"), QByteArray("\n"),
          QByteArray(" pid=5\n")}) {
        CopyFacts untouched{7, "kept", "kept"};
        QVERIFY2(readFactsLine(other, &untouched).isEmpty(), other.constData());
        QCOMPARE(untouched.processId, 7);
    }
}

void TestSingleInstance::aStartElsewhereIsNotRaised_data()
{
    QTest::addColumn<QString>("laterDisplay");
    QTest::addColumn<QString>("laterDemo");
    QTest::addColumn<bool>("raised");

    QTest::newRow("the same display and headset") << ":0"
                                                  << "" << true;
    QTest::newRow("another display") << ":1"
                                     << "" << false;
    QTest::newRow("a demo on the same display") << ":0"
                                                << "full" << false;
}

void TestSingleInstance::aStartElsewhereIsNotRaised()
{
    QFETCH(QString, laterDisplay);
    QFETCH(QString, laterDemo);
    QFETCH(bool, raised);
    const CopyFacts first{100, ":0", ""};
    QCOMPARE(sameKindOfStart(first, {200, laterDisplay, laterDemo}), raised);
}

void TestSingleInstance::aStartOnAnotherDisplayIsToldWhere_data()
{
    // Where the second start is: "same", "same screen" (":N.0") or "other".
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("the same display") << "same" << 0;
    QTest::newRow("the same display, named with its screen") << "same screen" << 0;
    QTest::newRow("another display") << "other" << 3;
}

void TestSingleInstance::aStartOnAnotherDisplayIsToldWhere()
{
    QFETCH(QString, where);
    QFETCH(int, exitCode);
    const QString firstDisplay = startDisplay();
    const QString otherDisplay = where == "other" ? startDisplay() : firstDisplay;
    if (firstDisplay.isEmpty() || otherDisplay.isEmpty()) {
        QSKIP("needs Xvfb");
    }
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), firstDisplay);
    QProcess* first = start(environment);
    QTRY_VERIFY_WITH_TIMEOUT(someoneListens(), 20000);

    environment.insert(QStringLiteral("DISPLAY"),
                       where == "same screen" ? firstDisplay + ".0" : otherDisplay);
    // From a shell: the terminal shows the line, and no box waits for an answer (the on-screen
    // test shows the box of a start without one).
    QProcess* second = startAtTerminal(environment);
    if (!second) {
        QSKIP("no pseudo-terminal");
    }
    QVERIFY(second->waitForFinished(60000));
    QCOMPARE(second->exitCode(), exitCode);
    const QByteArray terminal = errorsOf(second);
    const QByteArray process = "process " + QByteArray::number(first->processId());
    QVERIFY2(terminal.contains(process), terminal.constData());
    if (exitCode == 0) {
        QVERIFY2(terminal.contains("already open; brought to the front"), terminal.constData());
        return;
    }
    QVERIFY2(terminal.contains("on display " + firstDisplay.toUtf8() + ", with a real headset"),
             terminal.constData());
    QCOMPARE(first->state(), QProcess::Running);
    QVERIFY(!errorsOf(first).contains("come to the front"));
}

void TestSingleInstance::aStartOfAnEarlierBuildIsAnswered_data()
{
    QTest::addColumn<QByteArray>("line");
    // The word of the answer; empty when the connection ends without one.
    QTest::addColumn<QByteArray>("word");

    QTest::newRow("the same display") << factsLine("raise", thisCopy()) << QByteArray("raised");
    QTest::newRow("another display")
        << factsLine("raise", {4321, ":9", ""}) << QByteArray("elsewhere");
    QTest::newRow("no copy's line") << QByteArray("hello\n") << QByteArray();
    QTest::newRow("past the line's limit") << QByteArray(2000, 'x') << QByteArray();
}

void TestSingleInstance::aStartOfAnEarlierBuildIsAnswered()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, word);
    SingleInstance first(LockFolder{runtime->path(), QString()});
    QCOMPARE(first.claim(), SingleInstance::Claim::First);
    const QString socketPath = runtime->path() + "/vormix-oculus-quest.socket";
    // Usable by the user alone, as the folder is.
    QCOMPARE(ownerOf(socketPath).mode, mode_t(0600));
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    QLocalSocket later;
    QByteArray answer;
    connect(&later, &QLocalSocket::readyRead, this, [&] { answer += later.readAll(); });
    QSignalSpy ended(&later, &QLocalSocket::disconnected);
    later.connectToServer(socketPath);
    QVERIFY(later.waitForConnected(20000));
    later.write(line);
    QVERIFY(ended.wait(20000));
    CopyFacts answered;
    QCOMPARE(readFactsLine(answer, &answered), word);
    QCOMPARE(raised.count(), word == "raised" ? 1 : 0);
    if (!word.isEmpty()) {
        QCOMPARE(answered.processId, QCoreApplication::applicationPid());
    }
}

void TestSingleInstance::aCopyOfAnEarlierBuildIsAsked_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<SingleInstance::Claim>("claim");

    QTest::newRow("raised") << factsLine("raised", {4321, "", ""})
                            << SingleInstance::Claim::OtherRaised;
    QTest::newRow("elsewhere") << factsLine("elsewhere", {4321, ":9", "full"})
                               << SingleInstance::Claim::OtherElsewhere;
    QTest::newRow("no copy's answer")
        << QByteArray("hello\n") << SingleInstance::Claim::OtherSilent;
}

void TestSingleInstance::aCopyOfAnEarlierBuildIsAsked()
{
    QFETCH(QByteArray, answer);
    QFETCH(SingleInstance::Claim, claim);
    QLockFile held(runtime->path() + "/vormix-oculus-quest.lock");
    QVERIFY(held.tryLock(0));
    EarlierCopy earlier(runtime->path() + "/vormix-oculus-quest.socket", answer);
    QVERIFY(earlier.listens());

    SingleInstance later(LockFolder{runtime->path(), QString()});
    QCOMPARE(later.claim(), claim);
    QVERIFY(earlier.wait(20000));
    QCOMPARE(earlier.asked, factsLine("raise", thisCopy()));
    // The answer's process, or the lock's holder when the answer was no copy's.
    QCOMPARE(later.otherProcessId(), claim == SingleInstance::Claim::OtherSilent
                                         ? QCoreApplication::applicationPid()
                                         : 4321);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
