// The viewer on the headset: its version in the status line, the obstacles told before the
// transfer, the check after Success and the question before Uninstall, against Debian's real adb
// client and simulated headsets.

#include "CVormixOculusQuest.h"
#include "deliveredfolder.h"
#include "devicetracker.h"
#include "headsetrig.h"
#include "logview.h"
#include "outsidetext.h"
#include "supportreport.h"
#include "viewerdata.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

namespace {

const QString viewer = "com.Vormix.VormixViewer";
const QString installing = "Installing package, please wait ...";
const QString uninstalling = "Uninstalling package, please wait ...";
// The placeholder package that the build makes: version 1.0, code 1, API level 23 at least.
const QString confirmed = "Package installed successfully! The headset lists Vormix VR Viewer 1.0 "
                          "(version code 1): find it in the headset's library under Unknown "
                          "Sources.";
constexpr int generousMs = 20000;

QString statusOf(const CVormixOculusQuest& dialog)
{
    return statusLineOf(&dialog);
}

// One headset in the rig's world, with the viewer's version on it written as the simulated
// headset keeps it.
struct World
{
    World(QStringList options, const QStringList& installed, const QString& versionLine = {},
          int packageMebibytes = 0)
        : rig({HeadsetSetup{withVersions(options, versionLine), installed}}, packageMebibytes)
    {
        ready = rig.isLaidOut() && rig.folder.enter() && rig.connectAll();
    }

    QStringList withVersions(QStringList options, const QString& versionLine)
    {
        versionsFile = versionsDir.filePath("versions");
        QFile file(versionsFile);
        if (file.open(QIODevice::WriteOnly) && !versionLine.isEmpty()) {
            file.write(versionLine.toUtf8() + '\n');
        }
        return options << "--versions-file" << versionsFile;
    }

    QByteArray versions() const
    {
        QFile file(versionsFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
    }

    QStringList click(CVormixOculusQuest& dialog, const char* button)
    {
        const int before = logTexts(&dialog).size();
        dialog.findChild<QPushButton*>(button)->click();
        return logTexts(&dialog).mid(before);
    }

    bool installWasSent()
    {
        return rig.sim().services().join('\n').contains("exec:cmd package 'install'");
    }

    QTemporaryDir versionsDir;
    QString versionsFile;
    HeadsetRig rig;
    bool ready = false;
};

QString versionLine(int code, const QString& name)
{
    return QString("%1 versionCode=%2 minSdk=23 targetSdk=29 versionName=%3")
        .arg(viewer)
        .arg(code)
        .arg(name);
}

} // namespace

class TestViewerOnHeadset : public QObject
{
    Q_OBJECT

private slots:
    void statusNamesTheViewer_data();
    void statusNamesTheViewer();
    void statusFollowsTheVerdicts();
    void reportNamesTheHeadsetAndItsSystem();
    void obstaclesStopBeforeAnyByteIsSent_data();
    void obstaclesStopBeforeAnyByteIsSent();
    void successIsChecked_data();
    void successIsChecked();
    void questionBeforeUninstall_data();
    void questionBeforeUninstall();
};

void TestViewerOnHeadset::statusNamesTheViewer_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("versions");
    QTest::addColumn<QString>("status");

    QTest::newRow("the same version") << QStringList{viewer} << versionLine(1, "1.0")
                                      << "Quest 2 ready \u00b7 Vormix VR Viewer 1.0 installed";
    QTest::newRow("not installed")
        << QStringList{} << QString() << "Quest 2 ready \u00b7 viewer not installed";
    QTest::newRow("older") << QStringList{viewer} << versionLine(0, "0.9")
                           << "Quest 2 ready \u00b7 viewer 0.9 installed, this program brings 1.0";
    QTest::newRow("newer") << QStringList{viewer} << versionLine(4, "2.0")
                           << "Quest 2 ready \u00b7 viewer 2.0 installed, newer than the 1.0 this "
                              "program brings";
}

// The status says which viewer the ready headset holds; the log hears nothing of it.
void TestViewerOnHeadset::statusNamesTheViewer()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, versions);
    QFETCH(QString, status);
    World world({"--model", "Quest_2"}, installed, versions);
    QVERIFY(world.ready);
    CVormixOculusQuest dialog;
    dialog.show();
    const QStringList logBefore = logTexts(&dialog);

    QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog), status, generousMs);
    QCOMPARE(logTexts(&dialog), logBefore);
}

// Every verdict asks again: Install, then Uninstall answered Remove.
void TestViewerOnHeadset::statusFollowsTheVerdicts()
{
    World world({"--model", "Quest_2"}, {});
    QVERIFY(world.ready);
    CVormixOculusQuest dialog;
    answerRemovalQuestions(dialog);
    dialog.show();
    const QString notInstalled = "Quest 2 ready \u00b7 viewer not installed";
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog), notInstalled, generousMs);
    QVERIFY(wakeUpEnded(dialog));

    QCOMPARE(world.click(dialog, "installPushButton"), QStringList({installing, confirmed}));
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog),
                              QString("Quest 2 ready \u00b7 Vormix VR Viewer 1.0 installed"),
                              generousMs);
    QCOMPARE(world.click(dialog, "uninstallPushButton"),
             QStringList({uninstalling, "Package uninstalled successfully!"}));
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog), notInstalled, generousMs);
}

// The report for support: the model the status learnt, the system level the Install read.
void TestViewerOnHeadset::reportNamesTheHeadsetAndItsSystem()
{
    World world({"--model", "Quest_2", "--sdk-level", "32"}, {});
    QVERIFY(world.ready);
    CVormixOculusQuest dialog;
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(statusOf(dialog).startsWith("Quest 2 ready"), generousMs);
    QVERIFY(wakeUpEnded(dialog));
    QCOMPARE(world.click(dialog, "installPushButton"), QStringList({installing, confirmed}));

    QGuiApplication::clipboard()->clear();
    auto* log = dialog.findChild<QTextEdit*>("logTextEdit");
    emit log->customContextMenuRequested(QPoint(5, 5));
    QMenu* menu = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())),
                             generousMs);
    menu->findChild<QAction*>("copyReportAction")->trigger();
    const QString report = QGuiApplication::clipboard()->text();
    QVERIFY2(report.contains("\nHeadset: Quest 2, system Android API level 32\n"),
             qPrintable(report));
}

void TestViewerOnHeadset::obstaclesStopBeforeAnyByteIsSent_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("versions");
    QTest::addColumn<QString>("line");

    QTest::newRow("a newer viewer")
        << QStringList{} << QStringList{viewer} << versionLine(4, "2.0")
        << "The headset holds a newer viewer, 2.0 (version code 4), than the 1.0 (version code 1) "
           "this program brings, so nothing was installed! -> Please keep the newer viewer, or "
           "click Uninstall first, which also deletes the viewer's saved data on the headset, and "
           "then Install.";
    QTest::newRow("an older system")
        << QStringList{"--sdk-level", "22"} << QStringList{} << QString()
        << "The headset's system software (Android API level 22) is older than the viewer needs "
           "(API level 23), so nothing was installed! -> Please update the headset's software in "
           "its settings and click Install again.";
    // The package is padded to about 3 MiB: 5 MiB free is less than twice that.
    QTest::newRow("too little space")
        << QStringList{"--free-space-bytes", QString::number(5 << 20)} << QStringList{viewer}
        << versionLine(1, "1.0") << "The headset has 5 MiB free, and the viewer needs about ";
}

void TestViewerOnHeadset::obstaclesStopBeforeAnyByteIsSent()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, installed);
    QFETCH(QString, versions);
    QFETCH(QString, line);
    World world(options, installed, versions, 3);
    QVERIFY(world.ready);
    const QByteArray versionsBefore = world.versions();
    CVormixOculusQuest dialog;

    const QStringList lines = world.click(dialog, "installPushButton");
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], installing);
    QVERIFY2(lines[1].startsWith(line), qPrintable(lines[1]));
    QVERIFY2(!world.installWasSent(), "no install reached the headset");
    QCOMPARE(world.rig.sim().installedPackages(), installed);
    QCOMPARE(world.versions(), versionsBefore);
    QCOMPARE(logLines(&dialog).last().colour, errorColour);
}

void TestViewerOnHeadset::successIsChecked_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("versions");
    QTest::addColumn<QString>("line");

    QTest::newRow("confirmed") << QStringList{} << QStringList{} << QString() << confirmed;
    QTest::newRow("a Success that installs nothing")
        << QStringList{"--success-without-install"} << QStringList{} << QString()
        << "Error installing Package: adb answered Success, but the headset does not list the "
           "viewer. -> Please restart the headset and click Install again.";
    QTest::newRow("a Success that leaves the older viewer")
        << QStringList{"--success-without-install"} << QStringList{viewer} << versionLine(0, "0.9")
        << "Error installing Package: adb answered Success, but the headset lists version 0.9 "
           "(version code 0), not the 1.0 (version code 1) that was sent. -> Please restart the "
           "headset and click Install again.";
}

void TestViewerOnHeadset::successIsChecked()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, installed);
    QFETCH(QString, versions);
    World world(options, installed, versions);
    QVERIFY(world.ready);
    CVormixOculusQuest dialog;

    const QStringList lines = world.click(dialog, "installPushButton");
    QFETCH(QString, line);
    QCOMPARE(lines, QStringList({installing, line}));
    QVERIFY(world.installWasSent());
    QCOMPARE(logLines(&dialog).last().colour, line == confirmed ? infoColour : errorColour);
}

void TestViewerOnHeadset::questionBeforeUninstall_data()
{
    QTest::addColumn<bool>("removeIt");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Remove") << true;
}

// Cancel deletes nothing and removes nothing; Remove goes on as before the question existed.
void TestViewerOnHeadset::questionBeforeUninstall()
{
    QFETCH(bool, removeIt);
    World world({}, {viewer, "com.other.game"});
    for (const QString& path : viewerData) {
        world.rig.sim().createFile(path);
    }
    QVERIFY(world.ready);
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(wakeUpEnded(dialog));
    const auto* tracker = dialog.findChild<DeviceTracker*>();
    QTRY_VERIFY_WITH_TIMEOUT(statusOf(dialog).contains(" ready"), generousMs);
    auto* question = dialog.findChild<QWidget*>("removalQuestion");
    QVERIFY(question);
    bool asked = false;
    bool deletedBeforeAnswer = true;
    QString named;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (asked || !question->isVisible()) {
            return;
        }
        asked = true;
        named = question->findChild<QLabel*>("removalHeadsetLabel")->text();
        const QString services = world.rig.sim().services().join('\n');
        deletedBeforeAnswer = services.contains("rm -r") || services.contains("uninstall");
        QTest::keyClick(QApplication::focusWidget(), removeIt ? Qt::Key_Tab : Qt::Key_Escape);
        if (removeIt) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        }
    });
    poll.start(10);

    const QStringList lines = world.click(dialog, "uninstallPushButton");
    QVERIFY(asked);
    QVERIFY2(!deletedBeforeAnswer, "nothing was deleted before the answer");
    // The question named the headset as the status line knows it.
    QVERIFY(!tracker->model().isEmpty());
    QCOMPARE(named, "Headset: " + isolated(tracker->model()) + ", serial " +
                        isolated(shortenedSerial(tracker->status().serial)));
    const QDir storage(world.rig.sim().storage());
    const QString services = world.rig.sim().services().join('\n');
    if (removeIt) {
        QCOMPARE(lines, QStringList({uninstalling, "Package uninstalled successfully!"}));
        QCOMPARE(world.rig.sim().installedPackages(), QStringList{"com.other.game"});
        for (const QString& path : viewerDataRoots) {
            QVERIFY2(!QFileInfo::exists(storage.filePath(path)), qPrintable(path));
        }
        return;
    }
    QCOMPARE(lines, QStringList({uninstalling, "Uninstall cancelled: nothing was removed from the "
                                               "headset."}));
    QCOMPARE(world.rig.sim().installedPackages(), QStringList({viewer, "com.other.game"}));
    for (const QString& path : viewerData) {
        QVERIFY2(QFileInfo::exists(storage.filePath(path)), qPrintable(path));
    }
    QVERIFY(!services.contains("rm -r") && !services.contains("uninstall"));
    QVERIFY(dialog.findChild<QPushButton*>("uninstallPushButton")->isEnabled());
}

QTEST_MAIN(TestViewerOnHeadset)
#include "test_e2e_viewer.moc"
