// The Install button, end to end against the scripted adb.

#include "CVormixOculusQuest.h"
#include "adbsession.h"
#include "deliveredfolder.h"
#include "headsetclaim.h"
#include "installer.h"
#include "logview.h"
#include "outsidetext.h"
#include "urlcatcher.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

using Runs = QList<QStringList>;

namespace {

const QString listing = "run devices\nout=List of devices attached\\n%1\\n\\n\n";
const QString installing = "Installing package, please wait ...";
// The scripted adb says nothing to the check after Success.
const QString installed = "Package installed successfully! The headset did not say which version "
                          "it now lists; find it in the headset's library under Unknown Sources.";

// The questions before the transfer in one shell run, and the check after Success.
Runs queries(const QString& serial)
{
    return {{"-s", serial, "shell",
             "dumpsys package com.Vormix.VormixViewer; echo vormix-part-end-1 $?; "
             "getprop ro.build.version.sdk; echo vormix-part-end-2 $?; "
             "df -k /data; echo vormix-part-end-3 $?; "
             "pm path com.Vormix.VormixViewer; echo vormix-part-end-4 $?"}};
}
QStringList check(const QString& serial)
{
    return {"-s", serial, "shell", "dumpsys", "package", "com.Vormix.VormixViewer"};
}
const QString notAuthorised = "Device is NOT Authorized! -> Please allow USB debugging on the "
                              "Oculus Quest headset and try again.";
const QString noHeadset = "Cannot find the Oculus Quest headset! -> Please make sure that it is "
                          "connected and has USB debugging enabled.";
const QString headsetChanged = "Error: The headset changed after the checks, so nothing was "
                               "installed! -> Please connect only the Oculus Quest headset, wait "
                               "until it is ready, and click Install again.";
// The line names every device, each as outside text.
const QString severalHeadsets =
    QStringLiteral("More than one device is connected (%1, %2)! -> Please connect only the Oculus "
                   "Quest headset and try again.")
        .arg("S1", "S2");

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void click_data();
    void click();
    void discoveryTellsWhatAdbTold_data();
    void discoveryTellsWhatAdbTold();
    void apkPathIsAbsoluteFromAnyWorkingDirectory();
    void clicksDuringTheWaitAreRefusedAndHelpIsServed();
    void clickDuringTheWakeUpRunGoesOnAfterIt();
    void keyboardFocusComesBackToTheButton();
    void programEndingDuringTheWaitStopsAdbAndTellsNoVerdict();
    void progressRowShowsWhileTheLongRunLasts();
    void progressRowTellsAnUnansweredStep_data();
    void progressRowTellsAnUnansweredStep();
    void unreadablePackageIsToldOnceAndAdbDecides();
    void headsetsWordsKeepTheWindowInShape_data();
    void headsetsWordsKeepTheWindowInShape();
    void headsetAnotherCopyWorksOnIsRefused_data();
    void headsetAnotherCopyWorksOnIsRefused();
};

void TestInstall::click_data()
{
    QTest::addColumn<int>("content");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QStringList>("lines");
    // The runs of the click; "APK" stands for the package's absolute path.
    QTest::addColumn<Runs>("runs");

    const QString one = oneHeadsetPlan("S1");
    const Runs checks{{"devices"}, {"devices"}};
    const Runs asked = checks + queries("S1");
    const QStringList install{"-s", "S1", "install", "-r", "APK"};
    const int both = DeliveredFolder::Both;

    QTest::newRow("success") << both
                             << one + "run -s S1 install\nout=Performing Streamed Install\\n"
                                      "Success\\n\n"
                             << QStringList{installing, installed}
                             << asked + Runs{install, check("S1")};
    QTest::newRow("warning after a successful install")
        << both << one + "run -s S1 install\nout=Success\\n\nerr=Warning: slow link\\n\n"
        << QStringList{installing, "Error installing Package: Warning: slow link "}
        << asked + Runs{install};
    QTest::newRow("error text with a NUL")
        << both << one + "run -s S1 install\nerr=adb: failed\\0hidden\nexit=1\n"
        << QStringList{installing, "Error installing Package: adb: failed"}
        << asked + Runs{install};
    // The override would turn the words after it around, the program's advice among them.
    QTest::newRow("error text with a right-to-left override")
        << both
        << one + "run -s S1 install\nerr=Failure [INSTALL_FAILED_OLDER_SDK] "
                 "\\xE2\\x80\\xAEkcatta\\n\n"
                 "exit=1\n"
        << QStringList{installing, "Error installing Package: Failure [INSTALL_FAILED_OLDER_SDK] "
                                   "kcatta -> The headset's system software is too old for the "
                                   "viewer. Please update the headset's software and try again."}
        << asked + Runs{install};
    QTest::newRow("error text of two lines with a tag")
        << both
        << one + "run -s S1 install\nerr=adb: failed to install <b>x.apk</b>:\\n"
                 "Failure [INSTALL_FAILED_OLDER_SDK]\\n\nexit=1\n"
        << QStringList{installing, "Error installing Package: adb: failed to install <b>x.apk</b>: "
                                   "Failure [INSTALL_FAILED_OLDER_SDK] -> The headset's system "
                                   "software is too old for the viewer. Please update the "
                                   "headset's software and try again."}
        << asked + Runs{install};
    QTest::newRow("failure on standard output only")
        << both << one + "run -s S1 install\nout=Failure [INSTALL_FAILED_INVALID_APK]\\n\nexit=1\n"
        << QStringList{installing,
                       "Error installing Package: Failure [INSTALL_FAILED_INVALID_APK] -> The "
                       "viewer package beside the program is damaged. Please install the program "
                       "again."}
        << asked + Runs{install};
    QTest::newRow("exit code without a word")
        << both << one + "run -s S1 install\nexit=2\n"
        << QStringList{installing, "Error installing Package: adb exited with code 2"}
        << asked + Runs{install};
    QTest::newRow("crash") << both << one + "run -s S1 install\ncrash=1\n"
                           << QStringList{installing,
                                          "Error installing Package: adb stopped unexpectedly"}
                           << asked + Runs{install};
    // The second discovery takes adb's execute bit away, so the install run cannot start.
    QTest::newRow("cannot start")
        << both
        << listing.arg("S1\\tdevice") + "times=1\n" + listing.arg("S1\\tdevice") +
               "unstartable_after=1\n"
        << QStringList{installing, "Error installing Package: adb could not be started"} << checks;
    QTest::newRow("apk missing") << int(DeliveredFolder::Adb) << one
                                 << QStringList{"Error: Cannot find Vormix VR Viewer APK"}
                                 << Runs{};
    QTest::newRow("both missing") << int(DeliveredFolder::Nothing) << one
                                  << QStringList{"Error: Cannot find adb"} << Runs{};
    QTest::newRow("not authorised") << both << listing.arg("S1\\tunauthorized")
                                    << QStringList{notAuthorised} << Runs{{"devices"}};
    // The comparison is exact: any other spelling is a state of its own, named as adb names it.
    QTest::newRow("state in another case")
        << both << listing.arg("S1\\tDevice")
        << QStringList{"The Oculus Quest headset is not ready: adb lists it as \"Device\"! -> "
                       "Please wait until it has started normally, or restart it, and try again."}
        << Runs{{"devices"}};
    QTest::newRow("no headset") << both << listing.arg("") << QStringList{noHeadset}
                                << Runs{{"devices"}};
    QTest::newRow("adb says nothing") << both << "" << QStringList{noHeadset} << Runs{{"devices"}};
    QTest::newRow("two headsets") << both << listing.arg("S1\\tdevice\\nS2\\tdevice")
                                  << QStringList{severalHeadsets} << Runs{{"devices"}};
    QTest::newRow("notices and a trailing line")
        << both
        << listing.arg("S1\\tdevice\\nadb: stray line")
               .replace("out=", "out=* daemon started successfully\\n")
        << QStringList{installing, installed} << asked + Runs{install, check("S1")};
    // The run's own look-up must find the headset that the checks found, or nothing runs.
    QTest::newRow("headset changes between the discoveries")
        << both << listing.arg("S1\\tdevice") + "times=1\n" + listing.arg("S2\\tdevice")
        << QStringList{installing, headsetChanged} << checks;
    QTest::newRow("headset gone before the install")
        << both << listing.arg("S1\\tdevice") + "times=1\n" + listing.arg("")
        << QStringList{installing, headsetChanged} << checks;
    QTest::newRow("a second device joins before the install")
        << both
        << listing.arg("S1\\tdevice") + "times=1\n" + listing.arg("S1\\tdevice\\nS2\\tdevice")
        << QStringList{installing, headsetChanged} << checks;
    QTest::newRow("headset offline before the install")
        << both << listing.arg("S1\\tdevice") + "times=1\n" + listing.arg("S1\\toffline")
        << QStringList{installing, headsetChanged} << checks;
}

void TestInstall::click()
{
    QFETCH(int, content);
    QFETCH(QString, plan);
    QFETCH(Runs, runs);

    DeliveredFolder folder(content);
    QVERIFY(folder.writePlan(plan));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    const ClickResult result = clickAndWatch(dialog, folder, "installPushButton");

    QTEST(result.lines, "lines");
    const QString apk = QFileInfo(folder.apkFile()).absoluteFilePath();
    for (QStringList& run : runs) {
        run.replaceInStrings(QRegularExpression("^APK$"), apk);
    }
    QCOMPARE(result.runs.size(), runs.size());
    for (int i = 0; i < runs.size(); ++i) {
        QCOMPARE(result.runs[i], runs[i]);
    }
    QVERIFY(dialog.findChild<QPushButton*>("installPushButton")->isEnabled());
    QVERIFY(dialog.findChild<QPushButton*>("uninstallPushButton")->isEnabled());
    // Each line reads left to right from its start, and no control from adb's words is left.
    for (const LogLine& line : logLines(&dialog)) {
        QVERIFY2(line.marked.startsWith(QChar(0x200E)), qPrintable(line.text));
        QVERIFY2(!line.marked.contains(QChar(0x202E)), qPrintable(line.text));
    }
    QCOMPARE(runWithoutHeadset(folder.allRuns()), QString());
    // "-s" with an empty serial is any device to adb.
    for (const QStringList& run : folder.allRuns()) {
        const int at = run.indexOf("-s");
        QVERIFY2(at < 0 || !run.value(at + 1).isEmpty(), qPrintable(run.join(' ')));
    }
}

void TestInstall::discoveryTellsWhatAdbTold_data()
{
    QTest::addColumn<QString>("adb"); // "fake", "not executable" or "folder"
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QString>("line");

    const QString noPermissions =
        "This computer may not open the headset's USB connection (adb says \"no permissions\")! -> "
        "Please install the udev rules for Android devices (Debian's package "
        "android-sdk-platform-tools-common), add yourself to the plugdev group, log in again and "
        "plug the headset in again; see \"Troubleshooting\" in \"man vormix-oculus-quest\" or in "
        "/usr/share/doc/vormix-oculus-quest/README.md.";
    const QString see = "! -> Please see \"Troubleshooting\" in \"man vormix-oculus-quest\" or in "
                        "/usr/share/doc/vormix-oculus-quest/README.md.";
    const QString notReady = "The Oculus Quest headset is not ready: adb lists it as \"%1\"! -> "
                             "Please wait until it has started normally, or restart it, and try "
                             "again.";
    const QStringList wordings{
        "no permissions (user in plugdev group; are your udev rules wrong?); see "
        "[http://developer.android.com/tools/device.html]",
        "no permissions (missing udev rules? user is in the plugdev group); see "
        "[http://developer.android.com/tools/device.html]",
        "no permissions (user alice is not in the plugdev group); see "
        "[http://developer.android.com/tools/device.html]",
        "no permissions; see [http://developer.android.com/tools/device.html]"};
    for (int i = 0; i < wordings.size(); ++i) {
        QTest::newRow(qPrintable(QString("no permissions, wording %1").arg(i + 1)))
            << "fake" << listing.arg("????????????\\t" + QString(wordings[i]).replace(' ', "\\s"))
            << noPermissions;
    }
    QTest::newRow("offline") << "fake" << listing.arg("S1\\toffline")
                             << "The Oculus Quest headset is offline! -> Please plug its cable in "
                                "again, or restart the headset, and try again.";
    for (const char* state : {"authorizing", "connecting", "recovery", "sideload", "bootloader"}) {
        QTest::newRow(state) << "fake" << listing.arg(QString("S1\\t") + state)
                             << notReady.arg(state);
    }
    QTest::newRow("server cannot start")
        << "fake"
        << "run devices\nerr=* daemon not running; starting now at tcp:5037\\nADB server didn't "
           "ACK\\n* failed to start daemon\\nerror: cannot connect to daemon\\n\nexit=1\n"
        << "adb is not working (adb exited with code 1: * daemon not running; starting now at "
           "tcp:5037 ADB server didn't ACK * failed to start daemon error: cannot connect to "
           "daemon)" +
               see;
    QTest::newRow("port held by another program")
        << "fake"
        << "run devices\nerr=could not install *smartsocket* listener: Address already in "
           "use\\n\nexit=1\n"
        << "adb is not working (adb exited with code 1: could not install *smartsocket* listener: "
           "Address already in use)" +
               see;
    QTest::newRow("crash") << "fake"
                           << "run devices\ncrash=1\n"
                           << "adb is not working (adb stopped unexpectedly)" + see;
    QTest::newRow("not executable") << "not executable"
                                    << ""
                                    << "adb is not working (adb could not be started: execvp: "
                                       "Permission denied)" +
                                           see;
    QTest::newRow("a folder") << "folder"
                              << ""
                              << "adb is not working (adb could not be started: execvp: "
                                 "Permission denied)" +
                                     see;
    // The one case that waits for the limit, shortened to a second.
    QTest::newRow("hung adb")
        << "fake"
        << "run devices\nout=List of devices attached\\n\ndelay=120000\n"
        << "adb is not working (adb did not answer within 1 s: List of devices attached)" + see;
}

// Judged on the one line the click writes; no further adb run follows.
void TestInstall::discoveryTellsWhatAdbTold()
{
    QFETCH(QString, adb);
    QFETCH(QString, plan);
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(plan));
    if (adb == "not executable") {
        QVERIFY(QFile::setPermissions(folder.adbFile(), QFile::ReadOwner | QFile::WriteOwner));
    } else if (adb == "folder") {
        QVERIFY(QFile::remove(folder.adbFile()));
        QVERIFY(QDir().mkdir(folder.adbFile()));
    }
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.findChild<AdbSession*>()->setTimeLimit(1000);

    const ClickResult result = clickAndWatch(dialog, folder, "installPushButton");
    QFETCH(QString, line);
    QCOMPARE(result.lines, QStringList{line});
    QCOMPARE(logLines(&dialog).last().colour, errorColour);
    QCOMPARE(result.runs.size(), adb == "fake" ? 1 : 0);
    // Every run begun by the verdict ends and is reaped; its exit is taken from the event loop,
    // and runs that the tracker begins later are its own.
    for (const qint64 pid : folder.pids()) {
        QTRY_VERIFY2_WITH_TIMEOUT(!processIsAlive(pid), "every adb was reaped", 10000);
    }
}

void TestInstall::apkPathIsAbsoluteFromAnyWorkingDirectory()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1")));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    const ClickResult result = clickAndWatch(dialog, folder, "installPushButton");

    // The install run is the fourth; the check after its Success follows.
    QCOMPARE(result.runs.size(), 5);
    QCOMPARE(result.runs[3].value(2), QString("install"));
    const QString apk = result.runs[3].last();
    QVERIFY2(QFileInfo(apk).isAbsolute(), qPrintable(apk));
    QVERIFY(!apk.contains("/../") && !apk.contains("/./"));
    QCOMPARE(QFileInfo(apk).canonicalFilePath(), QFileInfo(folder.apkFile()).canonicalFilePath());
}

void TestInstall::clicksDuringTheWaitAreRefusedAndHelpIsServed()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") +
                             "run -s S1 install\nout=Success\\n\nwait_for_file=release\n"));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    auto* install = dialog.findChild<QPushButton*>("installPushButton");
    auto* uninstall = dialog.findChild<QPushButton*>("uninstallPushButton");

    // Timers only fire while the click processes events; this one acts once adb is installing.
    bool checkedDuringWait = false;
    QTimer during;
    during.setInterval(20);
    connect(&during, &QTimer::timeout, this, [&] {
        // The two listings and the questions' one run came first.
        if (folder.journal().size() < 4 || checkedDuringWait) {
            return;
        }
        checkedDuringWait = true;
        QVERIFY(!install->isEnabled());
        QVERIFY(!uninstall->isEnabled());
        QVERIFY(dialog.findChild<QWidget*>("closePushButton")->isEnabled());
        // Even a click that reaches the slots directly starts nothing.
        QMetaObject::invokeMethod(&dialog, "on_uninstallPushButton_clicked");
        QMetaObject::invokeMethod(&dialog, "on_installPushButton_clicked");
        dialog.findChild<QAbstractButton*>("youtubePushButton")->click();
        QFile release(folder.root() + "/libexec/release");
        QVERIFY(release.open(QIODevice::WriteOnly));
    });
    during.start();
    const ClickResult result = clickAndWatch(dialog, folder, "installPushButton");
    QDesktopServices::unsetUrlHandler("https");

    QVERIFY(checkedDuringWait);
    QCOMPARE(catcher.opened.size(), 1);
    QCOMPARE(result.lines, QStringList({installing, installed}));
    QCOMPARE(result.runs.size(), 5);
    QVERIFY(install->isEnabled());
    QVERIFY(uninstall->isEnabled());
}

// The window is shown while adb is still slow to list the devices; a click then is not lost.
void TestInstall::clickDuringTheWakeUpRunGoesOnAfterIt()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(
        "run devices\nout=List of devices attached\\n\nwait_for_file=release\ntimes=1\n" +
        oneHeadsetPlan("S1") + "run -s S1 install\nout=Success\\n\n"));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    auto* install = dialog.findChild<QPushButton*>("installPushButton");

    // Timers fire inside the wake-up run's wait, as the user's clicks do.
    bool clicked = false;
    ClickResult during;
    bool enabledAfterClick = true;
    QTimer user;
    connect(&user, &QTimer::timeout, this, [&] {
        if (clicked || folder.journal().size() != 1) {
            return;
        }
        clicked = true;
        // The click returns at once; its flow waits for the wake-up run.
        const int linesBefore = logTexts(&dialog).size();
        install->click();
        during = {logTexts(&dialog).mid(linesBefore), folder.journal().mid(1)};
        enabledAfterClick = install->isEnabled();
        QFile release(folder.root() + "/libexec/release");
        QVERIFY(release.open(QIODevice::WriteOnly));
    });
    user.start(10);
    dialog.show();

    QTRY_VERIFY_WITH_TIMEOUT(clicked, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(install->isEnabled(), 30000);
    QVERIFY2(during.lines.isEmpty(), qPrintable(during.lines.join('|')));
    QVERIFY(during.runs.isEmpty());
    QVERIFY2(!enabledAfterClick, "the click is taken and waits");
    QCOMPARE(logTexts(&dialog).mid(1), QStringList({installing, installed}));
    QCOMPARE(folder.journal().size(), 6);
}

void TestInstall::keyboardFocusComesBackToTheButton()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1")));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QVERIFY(wakeUpEnded(dialog));

    for (const char* name : {"installPushButton", "uninstallPushButton"}) {
        auto* button = dialog.findChild<QPushButton*>(name);
        button->setFocus();
        const int before = logTexts(&dialog).size();
        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY(flowEnded(dialog));
        QVERIFY(logTexts(&dialog).size() > before);
        QCOMPARE(dialog.focusWidget(), button);
    }
}

// The program's event loop is told to quit while a click waits for its verdict: the click
// returns, its adb is killed and reaped, and no further line or run follows.
void TestInstall::programEndingDuringTheWaitStopsAdbAndTellsNoVerdict()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") +
                             "run -s S1 install\nout=Success\\n\nwait_for_file=release\n"));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    // The tracker's runs journal beside the flow's, so the install's process is asked for here.
    qint64 adb = 0;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, QCoreApplication::instance(), [&] {
        if (folder.journal().size() == 4 && adb == 0) {
            adb = dialog.findChild<AdbSession*>()->processId();
            QCoreApplication::quit();
        }
    });
    watcher.start(10);

    QTimer::singleShot(0, this,
                       [&] { dialog.findChild<QPushButton*>("installPushButton")->click(); });
    // exec() clears the quit mark again afterwards, so the tests that follow can wait as usual.
    QCoreApplication::exec();
    watcher.stop();
    const ClickResult result{logTexts(&dialog).mid(1), folder.journal()};

    QCOMPARE(result.lines, QStringList{installing});
    QCOMPARE(result.runs.size(), 4);
    QVERIFY(adb > 0);
    QVERIFY(!processIsAlive(adb));
    QVERIFY(dialog.findChild<AdbSession*>()->isClosed());
    QVERIFY(dialog.findChild<QPushButton*>("installPushButton")->isEnabled());
    QTest::qWait(50);
    QCOMPARE(logTexts(&dialog).mid(1), QStringList{installing});
}

void TestInstall::progressRowShowsWhileTheLongRunLasts()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") +
                             "run -s S1 install\nout=Success\\n\nwait_for_file=release\n"));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(wakeUpEnded(dialog));
    // The row's words show; its bar only where there is a share to show.
    auto* row = dialog.findChild<QLabel*>("runProgressLabel");
    QVERIFY(row);
    QVERIFY(!row->isVisible());

    const AdbSession* session = dialog.findChild<AdbSession*>();
    QStringList toldDuringDiscovery;
    bool seenDuringInstall = false;
    bool released = false;
    QTimer during;
    connect(&during, &QTimer::timeout, this, [&] {
        if (!session->isRunning()) {
            return;
        }
        const QStringList running = session->lastResult().arguments;
        if (running == QStringList{"devices"} && row->isVisible()) {
            toldDuringDiscovery.append(row->text());
        } else if (running.value(2) == "install" && !released) {
            // adb installs until it is let go.
            released = true;
            seenDuringInstall = row->isVisible();
            QFile release(folder.root() + "/libexec/release");
            QVERIFY(release.open(QIODevice::WriteOnly));
        }
    });
    during.start(1);
    const ClickResult result = clickAndWatch(dialog, folder, "installPushButton");

    QCOMPARE(result.lines, QStringList({installing, installed}));
    // From the click on, the row says what the click waits for.
    QVERIFY(!toldDuringDiscovery.isEmpty());
    QVERIFY2(toldDuringDiscovery.first().startsWith("Looking for the headset ... 0:0"),
             qPrintable(toldDuringDiscovery.first()));
    QVERIFY(seenDuringInstall);
    QVERIFY(!row->isVisible());
}

void TestInstall::progressRowTellsAnUnansweredStep_data()
{
    QTest::addColumn<int>("patience"); // 0: the product's own
    QTest::addColumn<QString>("last");
    // Its words count whole seconds.
    QTest::newRow("a second") << 1000 << "Looking for the headset ... adb has not answered for 1 s";
    QTest::newRow("the product's patience, on the real clock")
        << 0 << "Looking for the headset ... adb has not answered for 5 s";
}

void TestInstall::progressRowTellsAnUnansweredStep()
{
    QFETCH(int, patience);
    QFETCH(QString, last);
    // A listing that takes longer than the row's patience, but not than the run's limit.
    DeliveredFolder folder;
    QVERIFY(folder.writePlan("run devices\ntimes=1\nout=List of devices attached\\n\n"
                             "run devices\nwait_for_file=release\n"));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    if (patience > 0) {
        Installer::Limits limits;
        limits.unansweredAfterMs = patience;
        dialog.findChild<Installer*>()->setLimits(limits);
    }
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(wakeUpEnded(dialog));
    auto* row = dialog.findChild<QLabel*>("runProgressLabel");

    // What the row says until the verdict is read on a timer.
    QStringList told;
    QString meaning;
    QTimer during;
    connect(&during, &QTimer::timeout, this, [&] {
        if (!row->isVisible() || (!told.isEmpty() && told.last() == row->text())) {
            return;
        }
        told.append(row->text());
        if (row->text().contains("adb has not answered")) {
            meaning = row->toolTip();
            QFile release(folder.root() + "/libexec/release");
            QVERIFY(release.open(QIODevice::WriteOnly));
        }
    });
    during.start(20);
    clickAndWatch(dialog, folder, "installPushButton");

    QVERIFY(!told.isEmpty());
    QVERIFY2(told.first().startsWith("Looking for the headset ... 0:00"), qPrintable(told.first()));
    QVERIFY2(told.last() == last, qPrintable(told.join(" | ")));
    QVERIFY(meaning.contains("allow USB debugging"));
    QVERIFY(!row->isVisible());
    QVERIFY(row->toolTip().isEmpty());
}

// A package whose manifest cannot be read: one line at the start, and Install still hands it to
// adb, with the questions whose figures can still be compared.
void TestInstall::unreadablePackageIsToldOnceAndAdbDecides()
{
    DeliveredFolder folder;
    QFile apk(folder.apkFile());
    QVERIFY(apk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(apk.write("PK\x03\x04 cut off") > 0);
    apk.close();
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") +
                             "run -s S1 shell dumpsys\nout=Packages:\\n  "
                             "Package [com.Vormix.VormixViewer] (1):\\n    versionCode=9\\n\n"));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    const QString unreadable = "The viewer package beside the program cannot be read (it is not a "
                               "zip archive, or a damaged one), so its version is not known. "
                               "Install still hands it to the headset, which decides.";
    QCOMPARE(logTexts(&dialog),
             QStringList({"Starting Vormix Oculus Quest " VORMIX_VERSION, unreadable}));
    QCOMPARE(logLines(&dialog).last().colour, errorColour);

    const ClickResult result = clickAndWatch(dialog, folder, "installPushButton");
    // A newer viewer on the headset stops nothing when the own version is not known.
    QCOMPARE(result.runs.size(), 5);
    QCOMPARE(result.runs[3].value(2), QString("install"));
    QCOMPARE(result.lines.size(), 2);
    QVERIFY2(result.lines[1].startsWith("Package installed successfully! The headset lists Vormix "
                                        "VR Viewer version code 9"),
             qPrintable(result.lines[1]));
    QCOMPARE(logTexts(&dialog).count(unreadable), 1);
}

void TestInstall::headsetsWordsKeepTheWindowInShape_data()
{
    QTest::addColumn<QString>("model"); // as the plan writes it
    QTest::addColumn<QString>("shown"); // a piece of what the status shows of it

    // The override would turn the status's own words around it.
    QTest::newRow("right-to-left override") << "Quest_\\xE2\\x80\\xAE2_ydaer"
                                            << "Quest 2 ydaer";
    // Without a break point it would widen the window and push the buttons out of it.
    QTest::newRow("400 characters") << QString(400, 'W') << "WWWW";
}

// The status line's model comes from the headset: whatever it is, the window keeps its size and
// every button stays inside it, so that the frameless window can still be closed.
void TestInstall::headsetsWordsKeepTheWindowInShape()
{
    QFETCH(QString, model);
    QFETCH(QString, shown);
    DeliveredFolder folder;
    QVERIFY(folder.writePlan("run track-devices\nout=000aS1\\tdevice\\n\nwait_for_file=release\n"
                             "run devices -l\nout=List of devices attached\\nS1 device "
                             "product:h model:" +
                             model + " device:h transport_id:1\\n\\n\n" + oneHeadsetPlan("S1")));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    const QSize size = dialog.size();
    auto* status = dialog.findChild<QLabel*>("headsetStatusLabel");
    QVERIFY(status);
    QTRY_VERIFY2_WITH_TIMEOUT(status->text().contains(shown),
                              qPrintable(status->text() + " / " + status->toolTip()), 20000);
    QVERIFY(!status->text().contains(QChar(0x202E)));
    QCOMPARE(clickAndWatch(dialog, folder, "installPushButton").lines,
             QStringList({installing, installed}));
    QCoreApplication::processEvents();

    QCOMPARE(dialog.size(), size);
    QCOMPARE(dialog.width(), 492);
    for (const char* name : {"installPushButton", "uninstallPushButton", "closePushButton"}) {
        auto* button = dialog.findChild<QPushButton*>(name);
        const QRect place(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        QVERIFY2(dialog.rect().contains(place), name);
    }
    QFile(folder.root() + "/libexec/release").open(QIODevice::WriteOnly);
}

void TestInstall::headsetAnotherCopyWorksOnIsRefused_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("goesOn");
    QTest::newRow("Install") << QByteArray("installPushButton") << installing;
    // The plan lists no viewer: the removal's first verdict, before any question.
    QTest::newRow("Uninstall") << QByteArray("uninstallPushButton")
                               << "Package is already uninstalled!";
}

void TestInstall::headsetAnotherCopyWorksOnIsRefused()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, goesOn);

    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1")));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    answerRemovalQuestions(dialog, false);
    // Another copy's flow (a command line run) holds the headset; this process stands for it.
    auto other = std::make_unique<HeadsetClaim>();
    QVERIFY(other->take("S1"));
    const ClickResult refused = clickAndWatch(dialog, folder, button.constData());
    const QString busy = QStringLiteral("Another copy of the program (process %1) is working on "
                                        "the headset S1! -> Please wait until it has finished and "
                                        "try again. Two copies never work on the headset at once.")
                             .arg(QCoreApplication::applicationPid());
    QCOMPARE(refused.lines, QStringList{busy});
    // Only the listing that found the headset ran: nothing was asked of the headset itself.
    QCOMPARE(refused.runs, QList<QStringList>{QStringList{"devices"}});

    // Once that flow is over, the window works on the headset again.
    other.reset();
    const QStringList lines = clickAndRead(dialog, button.constData());
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.first(), goesOn);
    // The verdict lets the headset go.
    HeadsetClaim after;
    QVERIFY(after.take("S1"));
}

QTEST_MAIN(TestInstall)
#include "test_install.moc"
