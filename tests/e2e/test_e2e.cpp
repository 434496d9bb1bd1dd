// The program's dialog against Debian's real adb client and simulated headsets.

#include "CVormixOculusQuest.h"
#include "adbsession.h"
#include "deliveredfolder.h"
#include "headsetfacts.h"
#include "headsetrig.h"
#include "installer.h"
#include "logview.h"
#include "outsidetext.h"
#include "viewerdata.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

const QString installing = "Installing package, please wait ...";
// The placeholder package is version 1.0, code 1; the check after Success finds it.
const QString installed = "Package installed successfully! The headset lists Vormix VR Viewer 1.0 "
                          "(version code 1): find it in the headset's library under Unknown "
                          "Sources.";
const QString uninstalling = "Uninstalling package, please wait ...";
const QString uninstalled =
    "Package uninstalled successfully! The viewer's data on the headset was deleted with it.";
const QString viewer = "com.Vormix.VormixViewer";

const QStringList neighbours{"UE4Game/OtherGame/Saved/save.sav", "UE4Game/Notes.txt",
                             "Android/obb/com.other.game/main.obb", "Download/movie.mp4",
                             "DCIM/photo.jpg"};

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void freshInstall();
    void reinstall();
    void samePackageIsNotSentTwice();
    void sameWindowHashesAgainOnlyAfterAnotherInstall();
    void uninstallRemovesTheDataAndNothingElse();
    void clickRightAfterTheStatusAsksOnlyWhatItChanges();
    void uninstallWhenNotInstalled();
    void storageRootThatReachesOutside_data();
    void storageRootThatReachesOutside();
    void unauthorisedHeadset();
    void noHeadset();
    void twoHeadsets();
    void refusedPackage();
    void connectionDroppedDuringInstall();
    void connectionDroppedWhileTheRemovalWaits();
    void stalledInstallKeepsTheWindowAlive();
    void headsetThatNeverAnswers();
    void headsetThatStopsAnsweringDuringUninstall();

private:
    // The log lines of one click; a failed set-up gives a line that no case expects.
    static QStringList click(HeadsetRig& rig, const char* button)
    {
        if (!rig.isLaidOut() || !rig.folder.enter()) {
            return {"the test's delivered folder could not be laid out or entered"};
        }
        CVormixOculusQuest dialog;
        answerRemovalQuestions(dialog);
        return clickAndRead(dialog, button);
    }
};

void TestEndToEnd::freshInstall()
{
    HeadsetRig rig({HeadsetSetup{}});
    QVERIFY(rig.connectAll());
    QCOMPARE(click(rig, "installPushButton"), QStringList({installing, installed}));
    QCOMPARE(rig.sim().installedPackages(), QStringList{viewer});
    QVERIFY(rig.sim().services().join('\n').contains("exec:cmd package 'install' '-r' -S"));
}

void TestEndToEnd::reinstall()
{
    HeadsetRig rig({HeadsetSetup{{}, {viewer}}});
    QVERIFY(rig.connectAll());
    QCOMPARE(click(rig, "installPushButton"), QStringList({installing, installed}));
    QCOMPARE(rig.sim().installedPackages(), QStringList{viewer});
}

// The second click finds this very package on the headset, by the real adb's shell questions.
void TestEndToEnd::samePackageIsNotSentTwice()
{
    HeadsetRig rig({HeadsetSetup{}});
    QVERIFY(rig.connectAll());
    QCOMPARE(click(rig, "installPushButton"), QStringList({installing, installed}));
    QCOMPARE(click(rig, "installPushButton"),
             QStringList({installing,
                          "The headset already holds this very package (Vormix VR Viewer 1.0 "
                          "(version code 1)), so nothing was sent.",
                          installed}));
    const QString services = rig.sim().services().join('\n');
    QCOMPARE(services.count("exec:cmd package 'install'"), 1);
    // adb hands the joint questions to the headset's shell as one line, as they were given.
    QVERIFY2(
        services.contains("dumpsys package com.Vormix.VormixViewer; echo vormix-part-end-1 $?; "
                          "getprop ro.build.version.sdk; echo vormix-part-end-2 $?; df -k "
                          "/data; echo vormix-part-end-3 $?; pm path com.Vormix.VormixViewer; "
                          "echo vormix-part-end-4 $?"),
        qPrintable(services));
    QVERIFY(services.contains("sha256sum '/data/app/com.Vormix.VormixViewer-1/base.apk'"));
    QCOMPARE(rig.sim().installedPackages(), QStringList{viewer});
}

// One window, three clicks: the second knows the file that the first sent and asks the headset
// for no digest; an install from elsewhere in between, which the package manager's update time
// tells, makes the third one hash again.
void TestEndToEnd::sameWindowHashesAgainOnlyAfterAnotherInstall()
{
    HeadsetRig rig({HeadsetSetup{}});
    QVERIFY(rig.connectAll());
    QVERIFY(rig.isLaidOut() && rig.folder.enter());
    CVormixOculusQuest dialog;
    const QStringList held{installing,
                           "The headset already holds this very package (Vormix VR Viewer 1.0 "
                           "(version code 1)), so nothing was sent.",
                           installed};
    const QString digestRun = "sha256sum '/data/app/com.Vormix.VormixViewer-1/base.apk'";
    const QString installRun = "exec:cmd package 'install'";
    const QString checkRun = "dumpsys package com.Vormix.VormixViewer";
    const QString serial = rig.sim().serial();
    auto updateTime = [&rig, &serial] {
        return readInstalledVersion(QString::fromUtf8(rig.server.adb(
                                        {"-s", serial, "shell", "dumpsys", "package", viewer})),
                                    viewer)
            .lastUpdateTime;
    };

    QCOMPARE(clickAndRead(dialog, "installPushButton"), QStringList({installing, installed}));
    const int checksBefore = rig.sim().services().join('\n').count(checkRun);
    QCOMPARE(clickAndRead(dialog, "installPushButton"), held);
    QString services = rig.sim().services().join('\n');
    QCOMPARE(services.count(installRun), 1);
    QCOMPARE(services.count(digestRun), 0);
    // The questions and the check after.
    QVERIFY(services.count(checkRun) >= checksBefore + 2);

    const QString first = updateTime();
    QVERIFY(!first.isEmpty());
    // The package manager tells its times to the second: the outside install comes in a later
    // one.
    QTRY_VERIFY_WITH_TIMEOUT(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) > first, 3000);
    int exitCode = -1;
    rig.server.adb({"-s", serial, "install", "-r", rig.folder.apkFile()}, &exitCode);
    QCOMPARE(exitCode, 0);
    QVERIFY(updateTime() > first);

    QCOMPARE(clickAndRead(dialog, "installPushButton"), held);
    services = rig.sim().services().join('\n');
    QCOMPARE(services.count(installRun), 2);
    QCOMPARE(services.count(digestRun), 1);
    QCOMPARE(rig.sim().installedPackages(), QStringList{viewer});
}

// The status line has just read the headset: an Install and then an Uninstall ask it nothing
// before their changes, and no listing of adb's; each change is still checked or made there.
void TestEndToEnd::clickRightAfterTheStatusAsksOnlyWhatItChanges()
{
    HeadsetRig rig({HeadsetSetup{}});
    QVERIFY(rig.connectAll());
    QVERIFY(rig.isLaidOut() && rig.folder.enter());
    const QString notes = rig.scratch.path() + "/runs";
    QVERIFY(noteEachRun(rig, notes));
    const auto runs = [&notes] { return linesOfFile(notes); };
    CVormixOculusQuest dialog;
    answerRemovalQuestions(dialog);
    auto* installer = dialog.findChild<Installer*>();
    QSignalSpy told(installer, &Installer::viewerAnswered);
    // Shown, the window starts its tracking and its status line.
    dialog.show();
    QVERIFY(told.wait(20000));
    const QString serial = rig.sim().serial();

    int before = runs().size();
    const int answers = told.size();
    QCOMPARE(clickAndRead(dialog, "installPushButton"), QStringList({installing, installed}));
    QStringList click = runs().mid(before);
    QVERIFY2(click.filter("vormix-part-end").isEmpty(), qPrintable(click.join('\n')));
    QVERIFY2(!click.contains("devices"), qPrintable(click.join('\n')));
    QCOMPARE(click.filter("-s " + serial + " install -r").size(), 1);
    // The run itself: the status line's query after the verdict, which asks dumpsys among its
    // parts, may already have started.
    QCOMPARE(click.count("-s " + serial + " shell dumpsys package " + viewer), 1);

    // The status asks again after the verdict.
    QTRY_VERIFY_WITH_TIMEOUT(told.size() > answers, 20000);
    before = runs().size();
    QCOMPARE(clickAndRead(dialog, "uninstallPushButton"), QStringList({uninstalling, uninstalled}));
    click = runs().mid(before);
    QVERIFY2(click.filter("vormix-part-end").isEmpty(), qPrintable(click.join('\n')));
    QVERIFY2(!click.contains("devices"), qPrintable(click.join('\n')));
    QCOMPARE(click.filter("-s " + serial + " shell rm -r /sdcard/").size(), 1);
    QCOMPARE(click.filter("-s " + serial + " uninstall " + viewer).size(), 1);
    QVERIFY(rig.sim().installedPackages().isEmpty());
}

void TestEndToEnd::uninstallRemovesTheDataAndNothingElse()
{
    HeadsetRig rig({HeadsetSetup{{}, {viewer, "com.other.game"}}});
    for (const QString& path : viewerData + neighbours) {
        rig.sim().createFile(path);
    }
    QVERIFY(rig.connectAll());

    QCOMPARE(click(rig, "uninstallPushButton"), QStringList({uninstalling, uninstalled}));
    QCOMPARE(rig.sim().installedPackages(), QStringList{"com.other.game"});
    QVERIFY(rig.sim().services().join('\n').contains(":rm -r /sdcard/UE4Game/VormixVRViewer "));
    const QDir storage(rig.sim().storage());
    for (const QString& path : viewerDataRoots) {
        QVERIFY2(!QFileInfo::exists(storage.filePath(path)), qPrintable(path));
    }
    for (const QString& path : neighbours) {
        QVERIFY2(QFileInfo::exists(storage.filePath(path)), qPrintable(path));
    }
}

void TestEndToEnd::uninstallWhenNotInstalled()
{
    HeadsetRig rig({HeadsetSetup{{}, {"com.Vormix.VormixViewer.beta"}}});
    rig.sim().createFile("UE4Game/UE4CommandLine.txt");
    QVERIFY(rig.connectAll());

    QCOMPARE(click(rig, "uninstallPushButton"), QStringList({"Package is already uninstalled!"}));
    QCOMPARE(rig.sim().installedPackages(), QStringList{"com.Vormix.VormixViewer.beta"});
    QVERIFY(QFileInfo::exists(rig.sim().storage() + "/UE4Game/UE4CommandLine.txt"));
    QVERIFY(!rig.sim().services().join('\n').contains("uninstall"));
}

void TestEndToEnd::storageRootThatReachesOutside_data()
{
    QTest::addColumn<QString>("root");
    QTest::newRow("parent folder") << "/sdcard/..";
    QTest::newRow("second command") << "/sdcard;rm -r /sdcard/DCIM";
    QTest::newRow("command substitution") << "/sdcard$(rm -r /sdcard/DCIM)";
    QTest::newRow("newline") << "/sdcard\nrm -r /sdcard/DCIM";
    QTest::newRow("blank") << "/sdcard /sdcard/DCIM";
}

// The root is the headset's word; one that is not a plain folder gets no clean-up at all.
void TestEndToEnd::storageRootThatReachesOutside()
{
    QFETCH(QString, root);
    HeadsetRig rig({HeadsetSetup{{"--external-storage", root}, {viewer}}});
    for (const QString& path : viewerData + neighbours) {
        rig.sim().createFile(path);
    }
    QVERIFY(rig.connectAll());

    const QStringList lines = click(rig, "uninstallPushButton");
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], uninstalling);
    QVERIFY2(lines[1].startsWith("Package uninstalled successfully! The viewer's data was left on "
                                 "the headset: the headset named \""),
             qPrintable(lines[1]));
    QVERIFY(rig.sim().installedPackages().isEmpty());
    const QDir storage(rig.sim().storage());
    for (const QString& path : viewerData + neighbours) {
        QVERIFY2(QFileInfo::exists(storage.filePath(path)), qPrintable(path));
    }
    QVERIFY(!rig.sim().services().join('\n').contains("rm -r"));
}

void TestEndToEnd::unauthorisedHeadset()
{
    HeadsetRig rig({HeadsetSetup{{"--unauthorized"}, {}}});
    QVERIFY(rig.connectAll("unauthorized"));
    QCOMPARE(click(rig, "installPushButton"),
             QStringList{"Device is NOT Authorized! -> Please allow USB debugging on the Oculus "
                         "Quest headset and try again."});
    QVERIFY(rig.sim().installedPackages().isEmpty());
}

void TestEndToEnd::noHeadset()
{
    HeadsetRig rig(QVector<HeadsetSetup>{});
    QCOMPARE(click(rig, "uninstallPushButton"),
             QStringList{"Cannot find the Oculus Quest headset! -> Please make sure that it is "
                         "connected and has USB debugging enabled."});
}

void TestEndToEnd::twoHeadsets()
{
    HeadsetRig rig({HeadsetSetup{}, HeadsetSetup{}});
    QVERIFY(rig.connectAll());
    const QStringList lines = click(rig, "installPushButton");
    QCOMPARE(lines.size(), 1);
    // Both headsets named, so that a person knows what to unplug.
    QVERIFY2(lines.first().startsWith("More than one device is connected (") &&
                 lines.first().contains(rig.sim(0).serial()) &&
                 lines.first().contains(rig.sim(1).serial()) &&
                 lines.first().endsWith(")! -> Please connect only the Oculus Quest headset and "
                                        "try again."),
             qPrintable(lines.first()));
    QVERIFY(rig.sim(0).installedPackages().isEmpty());
    QVERIFY(rig.sim(1).installedPackages().isEmpty());
}

void TestEndToEnd::refusedPackage()
{
    HeadsetRig rig({HeadsetSetup{{"--refuse-install", "INSTALL_FAILED_INSUFFICIENT_STORAGE"}, {}}});
    QVERIFY(rig.connectAll());
    const QStringList lines = click(rig, "installPushButton");
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], installing);
    QVERIFY2(lines[1].startsWith("Error installing Package: adb: failed to install "),
             qPrintable(lines[1]));
    QVERIFY2(lines[1].contains("Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]"),
             qPrintable(lines[1]));
    QVERIFY(rig.sim().installedPackages().isEmpty());
}

void TestEndToEnd::connectionDroppedDuringInstall()
{
    HeadsetRig rig({HeadsetSetup{{"--drop-during-install"}, {}}});
    QVERIFY(rig.connectAll());
    const QStringList lines = click(rig, "installPushButton");
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], installing);
    QVERIFY2(lines[1].startsWith("Error installing Package: "), qPrintable(lines[1]));
    QVERIFY(rig.sim().installedPackages().isEmpty());
}

void TestEndToEnd::connectionDroppedWhileTheRemovalWaits()
{
    // adb then ends with status 0 and not a word: only the missing "Success" tells.
    HeadsetRig rig({HeadsetSetup{{"--drop-during-uninstall"}, {viewer}}});
    QVERIFY(rig.connectAll());
    const QStringList lines = click(rig, "uninstallPushButton");
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], uninstalling);
    QVERIFY2(lines[1].startsWith("Error uninstalling Package: The headset gave no answer"),
             qPrintable(lines[1]));
    QCOMPARE(rig.sim().installedPackages(), QStringList{viewer});
}

void TestEndToEnd::stalledInstallKeepsTheWindowAlive()
{
    HeadsetRig rig({HeadsetSetup{{"--install-stall-ms", "3000"}, {}}});
    QVERIFY(rig.connectAll());

    // Ticks only arrive while the click lets the window process its events.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(100);
    QCOMPARE(click(rig, "installPushButton"), QStringList({installing, installed}));
    QVERIFY2(ticks >= 4, qPrintable(QString::number(ticks)));
    QCOMPARE(rig.sim().installedPackages(), QStringList{viewer});
}

// It takes the connection and then says nothing at all; adb lists it as offline.
void TestEndToEnd::headsetThatNeverAnswers()
{
    HeadsetRig rig(QVector<HeadsetSetup>{});
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QString serial = QString("127.0.0.1:%1").arg(silent.serverPort());
    QVERIFY(rig.server.connect(serial, "offline"));

    QCOMPARE(click(rig, "installPushButton"),
             QStringList{"The Oculus Quest headset is offline! -> Please plug its cable in again, "
                         "or restart the headset, and try again."});
}

// Listed as ready from the server's memory, it answers none of the queries that follow.
void TestEndToEnd::headsetThatStopsAnsweringDuringUninstall()
{
    HeadsetRig rig({HeadsetSetup{{}, {viewer}}});
    rig.sim().createFile("UE4Game/UE4CommandLine.txt");
    QVERIFY(rig.connectAll());
    rig.sim().freeze();
    QVERIFY(rig.isLaidOut());
    QVERIFY(rig.folder.enter());
    CVormixOculusQuest dialog;
    dialog.findChild<AdbSession*>()->setTimeLimit(2000);
    answerRemovalQuestions(dialog);

    // The window goes on taking its events while adb keeps it waiting.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(100);
    const QStringList lines = clickAndRead(dialog, "uninstallPushButton");

    // The package query before the question goes unanswered.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith("adb is not working (adb did not answer within 2 s"),
             qPrintable(lines[0]));
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    QCOMPARE(rig.sim().installedPackages(), QStringList{viewer});
    QVERIFY(QFileInfo::exists(rig.sim().storage() + "/UE4Game/UE4CommandLine.txt"));
}

QTEST_MAIN(TestEndToEnd)
#include "test_e2e.moc"
