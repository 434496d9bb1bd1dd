// Install and Uninstall without a window: the flows against the scripted adb, heard through their
// signals.

#include "adbsession.h"
#include "deliveredfolder.h"
#include "flowwords.h"
#include "logview.h"
#include "packageflows.h"
#include "serverprobe.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

Q_DECLARE_METATYPE(LogLevel)
Q_DECLARE_METATYPE(PackageOperation)

using Runs = QList<QStringList>;

namespace {

const QString installing = "Installing package, please wait ...";
const QString installed = "Package installed successfully!";
const QString uninstalling = "Uninstalling package, please wait ...";
const QString viewerListed = "run shell pm list packages\nout=package:com.Vormix.VormixViewer\\n\n";
const QStringList packageQuery{"shell", "pm", "list", "packages", "com.Vormix.VormixViewer"};

// An adb server as far as the gate can tell: it answers "host:version" with its version, or says
// nothing at all, and records every service it is asked for.
class ServerStandIn : public QObject
{
public:
    ServerStandIn(int serverVersion, bool answers) : version(serverVersion), silent(!answers)
    {
        listening = server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.serverPort()));
    }

    void serve(QTcpSocket* socket)
    {
        QByteArray& request = pending[socket];
        request += socket->readAll();
        const int length = request.left(4).toInt(nullptr, 16);
        if (request.size() < 4 + length) {
            return;
        }
        const QByteArray service = request.mid(4, length);
        services << QString::fromLatin1(service);
        if (!silent && service == "host:version") {
            socket->write("OKAY" + QByteArray("0004") +
                          QByteArray::number(version, 16).rightJustified(4, '0'));
        }
    }

    // Nothing runs at the address any more.
    void stop() { server.close(); }

    QTcpServer server;
    QMap<QTcpSocket*, QByteArray> pending;
    QStringList services;
    int version;
    bool silent;
    bool listening = false;
};

// A session and the flows on it, for a delivered folder's files; no window anywhere.
struct Flows
{
    explicit Flows(const DeliveredFolder& folder, bool folderUnusable = false,
                   const QString& headset = QString())
        : session(&process),
          flows(&session, {folder.adbFile(), folder.apkFile(), folderUnusable, headset}),
          lines(&flows, &PackageFlows::logLine), busy(&flows, &PackageFlows::busyChanged),
          started(&flows, &PackageFlows::runStarted),
          runFinished(&flows, &PackageFlows::runFinished), finished(&flows, &PackageFlows::finished)
    {
    }

    QStringList texts() const
    {
        QStringList result;
        for (const QList<QVariant>& line : lines) {
            result << withoutLayoutMarks(line.at(1).toString());
        }
        return result;
    }

    QProcess process;
    AdbSession session;
    PackageFlows flows;
    QSignalSpy lines;
    QSignalSpy busy;
    QSignalSpy started;
    QSignalSpy runFinished;
    QSignalSpy finished;
};

} // namespace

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
    void gateDecidesWhetherAdbRuns_data();
    void gateDecidesWhetherAdbRuns();
    void wakeUpHeldBackRunsNothing();
    void installThatStopsReadingIsStopped_data();
    void installThatStopsReadingIsStopped();
    void serverGoneDuringTheRunIsTold_data();
    void serverGoneDuringTheRunIsTold();
};

void TestFlows::initTestCase()
{
    qRegisterMetaType<LogLevel>("LogLevel");
    qRegisterMetaType<PackageOperation>("PackageOperation");
}

// No step waits on the spot: start() is back before adb has answered anything.
void TestFlows::startReturnsAtOnceAndTheStepsFollowTheSession()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") + "run -s S1 install\nout=Success\\n\n"));
    Flows flows(folder);

    QVERIFY(flows.flows.start(PackageOperation::Install));
    QVERIFY(flows.flows.isBusy());
    QVERIFY(flows.session.isRunning());
    QCOMPARE(flows.lines.size(), 0);
    QCOMPARE(flows.busy.size(), 1);
    QCOMPARE(flows.busy.first().first().toBool(), true);

    QVERIFY(flows.finished.wait(10000));
    QCOMPARE(flows.texts(), QStringList({installing, installed}));
    QCOMPARE(flows.lines.last().first().value<LogLevel>(), LogLevel::Info);
    QCOMPARE(flows.busy.size(), 2);
    QCOMPARE(flows.busy.last().first().toBool(), false);
    QCOMPARE(flows.finished.first().at(0).value<PackageOperation>(), PackageOperation::Install);
    QCOMPARE(flows.finished.first().at(1).toBool(), true);
    // The long run is told with the headset it works on and adb's process.
    QCOMPARE(flows.started.size(), 1);
    QCOMPARE(flows.started.first().at(0).value<PackageOperation>(), PackageOperation::Install);
    QCOMPARE(flows.started.first().at(1).toString(), QString("S1"));
    QCOMPARE(flows.started.first().at(2).toLongLong(), folder.pids().last());
    QCOMPARE(flows.runFinished.size(), 1);
    QCOMPARE(flows.flows.headset(), QString("S1"));
    const QString apk = QFileInfo(folder.apkFile()).absoluteFilePath();
    QCOMPARE(folder.journal(),
             Runs({{"devices"}, {"devices"}, {"-s", "S1", "install", "-r", apk}}));
}

void TestFlows::verdicts_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<bool>("folderUnusable");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("lastLevel");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<int>("longRuns");

    const int install = int(PackageOperation::Install);
    const int uninstall = int(PackageOperation::Uninstall);
    const int info = int(LogLevel::Info);
    const int error = int(LogLevel::Error);
    const QString ready = oneHeadsetPlan("S1") + viewerListed;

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
    QTest::newRow("no headset")
        << install << "run devices\nout=List of devices attached\\n\\n\n"
        << false
        << QStringList{"Cannot find the Oculus Quest headset! -> Please make sure that it is "
                       "connected and has USB debugging enabled."}
        << error << false << 0;
    QTest::newRow("a folder that cannot be entered")
        << install << oneHeadsetPlan("S1") << true
        << QStringList{"Error: Cannot enter the program's own folder, so adb is not run! -> Please "
                       "move the program's folder to a shorter path whose names are plain letters "
                       "and digits, and start it again."}
        << error << false << 0;
    QTest::newRow("removal of a viewer that is not there")
        << uninstall << oneHeadsetPlan("S1") << false
        << QStringList{uninstalling, "Package is already uninstalled!"} << info << true << 0;
    QTest::newRow("removal with its clean-up")
        << uninstall
        << ready + "run shell echo\\s$EXTERNAL_STORAGE\nout=/sdcard\\n\n" +
               "run -s S1 uninstall\nout=Success\\n\n"
        << false << QStringList{uninstalling, "Package uninstalled successfully!"} << info << true
        << 1;
    // The removal itself worked, yet the data stayed: the verdict is an error.
    QTest::newRow("removal whose headset names no plain storage folder")
        << uninstall
        << ready + "run shell echo\\s$EXTERNAL_STORAGE\nout=/sd card\\n\n" +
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
    QTRY_COMPARE(flows.finished.size(), 1);

    QTEST(flows.texts(), "lines");
    QTEST(int(flows.lines.last().first().value<LogLevel>()), "lastLevel");
    QTEST(flows.finished.first().at(1).toBool(), "succeeded");
    QTEST(int(flows.started.size()), "longRuns");
    QCOMPARE(flows.runFinished.size(), flows.started.size());
    QVERIFY(!flows.flows.isBusy());
    QCOMPARE(flows.busy.size(), 2);
    if (folderUnusable) {
        QVERIFY2(folder.journal().isEmpty(), "no adb is run from a folder that is not the own");
    }
}

void TestFlows::givenHeadsetAmongSeveral_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("headset");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Runs>("runs");

    QTest::newRow("install on S2")
        << int(PackageOperation::Install) << "S2" << QStringList{installing, installed}
        << Runs{{"devices"}, {"devices"}, {"-s", "S2", "install", "-r"}};
    QTest::newRow("removal from S2")
        << int(PackageOperation::Uninstall) << "S2"
        << QStringList{uninstalling, "Package uninstalled successfully!"}
        << Runs{{"devices"},
                QStringList{"-s", "S2"} + packageQuery,
                {"devices"},
                {"-s", "S2", "shell", "echo $EXTERNAL_STORAGE"},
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
    QVERIFY(folder.writePlan(
        "run devices\nout=List of devices attached\\nS1\\tdevice\\nS2\\tdevice\\nS3\\t"
        "unauthorized\\n\\n\n"
        "run -s S2 shell pm list packages\nout=package:com.Vormix.VormixViewer\\n\n"
        "run -s S2 shell echo\\s$EXTERNAL_STORAGE\nout=/sdcard\\n\n"));
    Flows flows(folder, false, headset);

    QVERIFY(flows.flows.start(PackageOperation(operation)));
    QTRY_COMPARE(flows.finished.size(), 1);
    QTEST(flows.texts(), "lines");
    const Runs journal = folder.journal();
    QCOMPARE(journal.size(), runs.size());
    for (int i = 0; i < runs.size(); ++i) {
        QCOMPARE(journal[i].mid(0, runs[i].size()), runs[i]);
    }
}

void TestFlows::oneFlowAtATime()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") + viewerListed));
    Flows flows(folder);

    QVERIFY(flows.flows.start(PackageOperation::Install));
    QVERIFY(!flows.flows.start(PackageOperation::Uninstall));
    QVERIFY(!flows.flows.start(PackageOperation::Install));
    flows.flows.wakeUp();
    QVERIFY(flows.finished.wait(10000));
    QCOMPARE(flows.texts(), QStringList({installing, installed}));
    QCOMPARE(folder.journal().size(), 3);

    // Once the verdict is in, the next flow is taken.
    QVERIFY(flows.flows.start(PackageOperation::Uninstall));
    QVERIFY(flows.finished.wait(10000));
    QCOMPARE(flows.texts().mid(2).first(), uninstalling);
    QCOMPARE(folder.journal().mid(3, 2), Runs({{"devices"}, packageQuery}));
}

void TestFlows::flowAskedForDuringTheWakeUpStartsAfterIt()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(
        "run devices\nout=List of devices attached\\n\nwait_for_file=release\ntimes=1\n" +
        oneHeadsetPlan("S1")));
    Flows flows(folder);

    flows.flows.wakeUp();
    QVERIFY(flows.session.isRunning());
    QVERIFY(!flows.flows.isBusy());
    QVERIFY(flows.flows.start(PackageOperation::Install));
    QVERIFY(flows.flows.isWaitingForWakeUp());
    QCOMPARE(flows.busy.size(), 1);
    QVERIFY(!flows.flows.start(PackageOperation::Uninstall));
    QTRY_COMPARE(folder.journal().size(), 1);
    QCOMPARE(flows.lines.size(), 0);

    QFile release(folder.root() + "/libexec/release");
    QVERIFY(release.open(QIODevice::WriteOnly));
    QVERIFY(flows.finished.wait(10000));
    QCOMPARE(flows.texts(), QStringList({installing, installed}));
    QCOMPARE(folder.journal().size(), 4);
    QCOMPARE(folder.journal().last().value(2), QString("install"));
}

// The program ends during the long run: adb is stopped and reaped, and no verdict follows.
void TestFlows::closeStopsTheRunAndTellsNothingMore()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") +
                             "run -s S1 install\nout=Success\\n\nwait_for_file=release\n"));
    Flows flows(folder);

    QVERIFY(flows.flows.start(PackageOperation::Install));
    QVERIFY(flows.started.wait(10000));
    const qint64 adb = flows.started.first().at(2).toLongLong();
    flows.flows.close();

    QVERIFY(!flows.flows.isBusy());
    QVERIFY(flows.session.isClosed());
    QVERIFY2(!processIsAlive(adb), "the install's adb was reaped");
    QVERIFY(!flows.flows.start(PackageOperation::Install));
    QTest::qWait(50);
    QCOMPARE(flows.texts(), QStringList{installing});
    QCOMPARE(flows.finished.size(), 0);
}

void TestFlows::gateDecidesWhetherAdbRuns_data()
{
    QTest::addColumn<int>("serverVersion");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("adbRuns");

    QTest::newRow("another program's server")
        << 40 << true << true
        << QStringList{"Error: Another program's adb is in use (its server, version 40, holds "
                       "port %1). Close that program and try again, or choose to let this "
                       "program restart adb's server."}
        << 0;
    QTest::newRow("a server that says nothing")
        << 41 << false << true
        << QStringList{"Error: adb cannot be used: adb's server at port %1 does not answer"} << 0;
    QTest::newRow("our own version")
        << 41 << true << true << QStringList{installing, installed} << 3;
    // The client may start one, as any adb command does.
    QTest::newRow("no server") << 41 << true << false << QStringList{installing, installed} << 3;
}

// Before each adb run the gate asks the server at the client's address; the client would kill
// one of another version, so then none runs, and nothing asks the server to go.
void TestFlows::gateDecidesWhetherAdbRuns()
{
    QFETCH(int, serverVersion);
    QFETCH(bool, answers);
    QFETCH(bool, listening);
    QFETCH(QStringList, lines);
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1")));
    ServerStandIn server(serverVersion, answers);
    QVERIFY(server.listening);
    const quint16 port = server.server.serverPort();
    if (!listening) {
        server.stop();
    }
    Flows flows(folder);
    AdbServerGate gate(folder.adbFile());
    flows.flows.setServerGate(&gate);

    QVERIFY(flows.flows.start(PackageOperation::Install));
    QVERIFY(flows.finished.wait(10000));
    QCOMPARE(flows.texts(), lines.replaceInStrings("%1", QString::number(port)));
    QTEST(int(folder.journal().size()), "adbRuns");
    QVERIFY(!server.services.contains("host:kill"));
    for (const QString& service : server.services) {
        QCOMPARE(service, QString("host:version"));
    }
}

void TestFlows::wakeUpHeldBackRunsNothing()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1")));
    ServerStandIn server(40, true);
    QVERIFY(server.listening);
    Flows flows(folder);
    AdbServerGate gate(folder.adbFile());
    flows.flows.setServerGate(&gate);
    QSignalSpy checked(&gate, &AdbServerGate::checked);

    flows.flows.wakeUp();
    QVERIFY(checked.wait(10000));
    QTRY_VERIFY(!flows.flows.isBusy() && !flows.session.isRunning());
    QCOMPARE(flows.lines.size(), 0);
    QCOMPARE(folder.allRuns(), Runs{{"version"}});
    // Not held for good: a click asks again and is told why.
    QVERIFY(flows.flows.start(PackageOperation::Uninstall));
    QVERIFY(flows.finished.wait(10000));
    QVERIFY(flows.texts().value(0).startsWith("Error: Another program's adb is in use"));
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
        QFile apk(folder.apkFile());
        QVERIFY(apk.open(QIODevice::WriteOnly));
        QVERIFY(apk.write(QByteArray(20000, 'x')) == 20000);
    }
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") + "run -s S1 install\nslow_read=20000\n" + wait +
                             "late_out=Success\\n\n"));
    Flows flows(folder);
    flows.flows.setStallLimit(1000);
    bool cut = false;
    connect(&flows.flows, &PackageFlows::runStarted, &flows.flows,
            [&] { cut = cutShort && QFile::resize(folder.apkFile(), 1000); });

    QVERIFY(flows.flows.start(PackageOperation::Install));
    QVERIFY(flows.finished.wait(20000));
    QCOMPARE(cut, cutShort);
    QTEST(flows.texts(), "lines");
    QCOMPARE(flows.finished.first().at(1).toBool(), !cutShort);
    QTRY_VERIFY(!processIsAlive(folder.pids().last()));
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
    QFile release(folder.root() + "/libexec/release");
    QVERIFY(release.open(QIODevice::WriteOnly));
    QVERIFY(flows.finished.wait(10000));
    QFETCH(QString, line);
    QCOMPARE(flows.texts().value(1), line);
}

QTEST_GUILESS_MAIN(TestFlows)
#include "test_flows.moc"
