// The installer without a window, as a command line holds it: its verdicts, the headset it is
// given, and its folder named by an absolute path whatever the working folder.

#include "deliveredfolder.h"
#include "installer.h"
#include "logview.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(LogLevel)
Q_DECLARE_METATYPE(PackageOperation)

using Runs = QList<QStringList>;

namespace {

const QString viewerListed =
    "run -s %1 shell pm list packages\nout=package:com.Vormix.VormixViewer\\n\n"
    "run -s %1 shell echo\\s$EXTERNAL_STORAGE\nout=/sdcard\\n\n";
const QString twoReady =
    "run devices\nout=List of devices attached\\nS1\\tdevice\\nS2\\tdevice\\n\\n\n";

} // namespace

class TestInstaller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void outcomes_data();
    void outcomes();
    void refusedStartTellsNothing();
};

void TestInstaller::initTestCase()
{
    qRegisterMetaType<LogLevel>("LogLevel");
    qRegisterMetaType<PackageOperation>("PackageOperation");
}

void TestInstaller::outcomes_data()
{
    QTest::addColumn<int>("content");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("removeIt");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("told"); // the headset finished() names

    const int install = int(PackageOperation::Install);
    const int uninstall = int(PackageOperation::Uninstall);
    const int both = DeliveredFolder::Both;
    QTest::newRow("installed on the one ready headset")
        << both << oneHeadsetPlan("S1") + "run -s S1 install\nout=Success\\n\n"
        << install << "" << true << int(FlowOutcome::Done) << "S1";
    QTest::newRow("the headset asked for, among two")
        << both << twoReady + viewerListed.arg("S2") + "run -s S2 uninstall\nout=Success\\n\n"
        << uninstall << "S2" << true << int(FlowOutcome::Done) << "S2";
    QTest::newRow("two and none asked for")
        << both << twoReady << install << "" << true << int(FlowOutcome::NoReadyHeadset) << "";
    QTest::newRow("no adb") << int(DeliveredFolder::Apk) << QString() << install << "" << true
                            << int(FlowOutcome::AdbUnusable) << "";
    QTest::newRow("no package") << int(DeliveredFolder::Adb) << oneHeadsetPlan("S1") << install
                                << "" << true << int(FlowOutcome::Failed) << "";
    QTest::newRow("refused by the headset")
        << both
        << oneHeadsetPlan("S1") +
               "run -s S1 install\nout=Failure [INSTALL_FAILED_OLDER_SDK]\\n\nexit=1\n"
        << install << "" << true << int(FlowOutcome::Failed) << "S1";
    QTest::newRow("removal answered no")
        << both << oneHeadsetPlan("S1") + viewerListed.arg("S1") << uninstall << "" << false
        << int(FlowOutcome::Cancelled) << "S1";
}

void TestInstaller::outcomes()
{
    QFETCH(int, content);
    QFETCH(QString, plan);
    QFETCH(int, operation);
    QFETCH(QString, serial);
    QFETCH(bool, removeIt);
    DeliveredFolder folder(content);
    QVERIFY(folder.writePlan(plan));
    // Nothing is found relative to the working folder.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QDir::rootPath()));
    Installer installer(folder.root());
    QSignalSpy finished(&installer, &Installer::finished);
    QSignalSpy questions(&installer, &Installer::removalQuestion);
    connect(
        &installer, &Installer::removalQuestion, &installer,
        [&](const QString&) { installer.answerRemoval(removeIt); }, Qt::QueuedConnection);

    QVERIFY(installer.start(PackageOperation(operation), serial));
    QVERIFY(finished.size() == 1 || finished.wait(30000));
    QVERIFY(QDir::setCurrent(before));

    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).value<PackageOperation>(), PackageOperation(operation));
    QTEST(finished.first().at(1).toString(), "told");
    QTEST(int(finished.first().at(2).value<FlowOutcome>()), "outcome");
    QVERIFY(!installer.isBusy());
    if (!questions.isEmpty()) {
        QTEST(questions.first().at(0).toString(), "told");
    }
    QCOMPARE(runWithoutHeadset(folder.journal()), QString());
}

// A start while a flow runs, or after close(), is refused, and nothing of it is told.
void TestInstaller::refusedStartTellsNothing()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") +
                             "run -s S1 install\nout=Success\\n\nwait_for_file=release\n"));
    Installer installer(folder.root());
    QSignalSpy finished(&installer, &Installer::finished);
    QSignalSpy started(&installer, &Installer::transferStarted);

    QVERIFY(installer.start(PackageOperation::Install));
    QVERIFY(!installer.start(PackageOperation::Uninstall));
    QVERIFY(started.wait(30000));
    QCOMPARE(started.first().at(1).toString(), QString("S1"));
    QFile release(folder.root() + "/libexec/release");
    QVERIFY(release.open(QIODevice::WriteOnly));
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.size(), 1);

    installer.close();
    QVERIFY(!installer.start(PackageOperation::Install));
    QVERIFY(!installer.isBusy());
    QCOMPARE(finished.size(), 1);
}

QTEST_GUILESS_MAIN(TestInstaller)
#include "test_installer.moc"
