// The Uninstall button, end to end against the scripted adb.

#include "CVormixOculusQuest.h"
#include "adbsession.h"
#include "deliveredfolder.h"
#include "devicetracker.h"
#include "logview.h"
#include "outsidetext.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using Runs = QList<QStringList>;

namespace {

const QString uninstalling = "Uninstalling package, please wait ...";
const QString uninstalled =
    "Package uninstalled successfully! The viewer's data on the headset was deleted with it.";
const QString uninstalledOnly = "Package uninstalled successfully!";
const QString dataLeft = " The viewer's data was left on the headset: %1.";
const QString viewerListed =
    "run -s S1 shell pm list packages\nout=package:com.Vormix.VormixViewer\\n\n";

QString rootPlan(const QString& root)
{
    return "run -s S1 shell echo\\s$EXTERNAL_STORAGE\nout=" + root + "\n";
}

QStringList cleanupRun(const QString& root)
{
    return {"-s",
            "S1",
            "shell",
            "rm",
            "-r",
            root + "/UE4Game/VormixVRViewer",
            root + "/UE4Game/UE4CommandLine.txt",
            root + "/obb/com.Vormix.VormixViewer",
            root + "/Android/obb/com.Vormix.VormixViewer",
            root + "/Download/obb/com.Vormix.VormixViewer",
            ";",
            "echo",
            "cleanup-ended"};
}

// The package and storage queries, one shell run, name the headset that the discoveries found, as
// every run does.
const Runs checks{{"devices"},
                  {"-s", "S1", "shell",
                   "pm list packages com.Vormix.VormixViewer; echo vormix-part-end-1 $?; "
                   "echo $EXTERNAL_STORAGE; echo vormix-part-end-2 $?"},
                  {"devices"}};
const QStringList removal{"-s", "S1", "uninstall", "com.Vormix.VormixViewer"};

} // namespace

class TestUninstall : public QObject
{
    Q_OBJECT

private slots:
    void click_data();
    void click();
    void questionComesBeforeAnyDeletion_data();
    void questionComesBeforeAnyDeletion();
};

void TestUninstall::click_data()
{
    QTest::addColumn<int>("content");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Runs>("runs");

    const QString ready = oneHeadsetPlan("S1") + viewerListed;
    const int both = DeliveredFolder::Both;
    const Runs listed = checks.mid(0, 2);

    QTest::newRow("root /sdcard") << both
                                  << ready + rootPlan("/sdcard\\n") +
                                         "run -s S1 uninstall\nout=Success\\n\n"
                                  << QStringList{uninstalling, uninstalled}
                                  << checks + Runs{cleanupRun("/sdcard"), removal};
    QTest::newRow("root with CRLF and a NUL")
        << both << ready + rootPlan("/storage/emulated/0\\r\\n\\0/evil\\n")
        << QStringList{uninstalling, uninstalled}
        << checks + Runs{cleanupRun("/storage/emulated/0"), removal};
    QTest::newRow("clean-up errors are ignored")
        << both
        << ready + rootPlan("/sdcard\\n") +
               "run -s S1 shell rm\nerr=rm: /sdcard/obb/com.Vormix.VormixViewer: No such file or "
               "directory\\n\n"
        << QStringList{uninstalling, uninstalled} << checks + Runs{cleanupRun("/sdcard"), removal};
    QTest::newRow("root with a trailing slash")
        << both << ready + rootPlan("/sdcard/\\n") << QStringList{uninstalling, uninstalled}
        << checks + Runs{cleanupRun("/sdcard"), removal};
    for (const char* root : {"/", "sdcard", "/sd card", " /sdcard", "/sdcard;reboot",
                             "/sdcard$(reboot)", "/system/bin/sh: echo: not found"}) {
        QTest::newRow(qPrintable(QString("root '%1'").arg(root)))
            << both << ready + rootPlan(QString(root) + "\\n")
            << QStringList{uninstalling,
                           uninstalledOnly + dataLeft.arg(QString("the headset named \"%1\" as its "
                                                                  "storage folder, which is not a "
                                                                  "plain folder")
                                                              .arg(root))}
            << checks + Runs{removal};
    }
    QTest::newRow("no root") << both << ready + rootPlan("\\n")
                             << QStringList{uninstalling,
                                            uninstalledOnly +
                                                dataLeft.arg("the headset did not name "
                                                             "its storage folder")}
                             << checks + Runs{removal};
    QTest::newRow("storage query fails")
        << both
        << ready + "run -s S1 shell echo\\s$EXTERNAL_STORAGE\nerr=error: closed\\n\nexit=1\n"
        << QStringList{uninstalling,
                       uninstalledOnly +
                           dataLeft.arg("its storage folder could not be asked for (adb "
                                        "exited with code 1: error: closed)")}
        << checks + Runs{removal};
    QTest::newRow("clean-up refused for one path")
        << both
        << ready + rootPlan("/sdcard\\n") +
               "run -s S1 shell rm\nerr=rm: /sdcard/UE4Game/VormixVRViewer/Saved: Permission "
               "denied\\nrm: /sdcard/obb/com.Vormix.VormixViewer: No such file or directory\\n\n"
        << QStringList{uninstalling,
                       uninstalledOnly + dataLeft.arg("rm could not remove "
                                                      "/sdcard/UE4Game/VormixVRViewer/Saved "
                                                      "(Permission denied)")}
        << checks + Runs{cleanupRun("/sdcard"), removal};
    QTest::newRow("clean-up run fails")
        << both
        << ready + rootPlan("/sdcard\\n") +
               "run -s S1 shell rm\nerr=error: device offline\\n\nexit=1\n" +
               "run -s S1 uninstall\nerr=error: device offline\\n\nexit=1\n"
        // Nothing more is removed from a headset that the clean-up could not reach.
        << QStringList{uninstalling,
                       "Error uninstalling Package: the clean-up of the viewer's data failed (adb "
                       "exited with code 1: error: device offline), so the viewer was not "
                       "removed; some of its data may be gone. -> Please connect the headset, "
                       "wait until it is ready, and click Uninstall again."}
        << checks + Runs{cleanupRun("/sdcard")};
    QTest::newRow("package list fails")
        << both
        << oneHeadsetPlan("S1") + "run -s S1 shell pm list packages\nerr=error: closed\\n\nexit=1\n"
        << QStringList{"adb is not working (adb exited with code 1: error: closed)! "
                       "-> Please see \"Troubleshooting\" in \"man vormix-oculus-quest\" or in "
                       "/usr/share/doc/vormix-oculus-quest/README.md."}
        << listed;
    QTest::newRow("package list hangs")
        << both << oneHeadsetPlan("S1") + "run -s S1 shell pm list packages\ndelay=120000\n"
        << QStringList{"adb is not working (adb did not answer within 1 s)! -> "
                       "Please see \"Troubleshooting\" in \"man vormix-oculus-quest\" or in "
                       "/usr/share/doc/vormix-oculus-quest/README.md."}
        << listed;
    QTest::newRow("not installed")
        << both << oneHeadsetPlan("S1") << QStringList{"Package is already uninstalled!"} << listed;
    QTest::newRow("only a package whose name contains the viewer's")
        << both
        << oneHeadsetPlan("S1") +
               "run -s S1 shell pm list packages\nout=package:com.Vormix.VormixViewer.beta\\n\n"
        << QStringList{"Package is already uninstalled!"} << listed;
    QTest::newRow("failure only on standard output")
        << both
        << ready + rootPlan("/sdcard\\n") +
               "run -s S1 uninstall\nout=Failure [DELETE_FAILED_INTERNAL_ERROR]\\n\nexit=1\n"
        << QStringList{uninstalling,
                       "Error uninstalling Package: Failure [DELETE_FAILED_INTERNAL_ERROR] -> The "
                       "viewer's data on the headset was already deleted by the clean-up. The "
                       "headset could not remove the viewer; it may not be installed for this "
                       "user. Please restart the headset and click Uninstall again."}
        << checks + Runs{cleanupRun("/sdcard"), removal};
    QTest::newRow("warning after a successful removal")
        << both
        << ready + rootPlan("/sdcard\\n") +
               "run -s S1 uninstall\nout=Success\\n\nerr=Warning: \\<slow\\>\\n\n"
        << QStringList{uninstalling, "Error uninstalling Package: Warning: <slow> "}
        << checks + Runs{cleanupRun("/sdcard"), removal};
    QTest::newRow("apk missing") << int(DeliveredFolder::Adb) << ready
                                 << QStringList{"Error: Cannot find Vormix VR Viewer APK"}
                                 << Runs{};
    QTest::newRow("both missing") << int(DeliveredFolder::Nothing) << ready
                                  << QStringList{"Error: Cannot find adb"} << Runs{};
    // The removal's own look-up finds another headset than the checks: nothing is deleted.
    QTest::newRow("headset changes before the clean-up")
        << both
        << "run devices\nout=List of devices attached\\nS1\\tdevice\\n\\n\ntimes=1\n"
           "run devices\nout=List of devices attached\\nS2\\tdevice\\n\\n\n" +
               viewerListed
        << QStringList{uninstalling,
                       "Error: The headset changed after the checks, so nothing was removed! -> "
                       "Please connect only the Oculus Quest headset, wait until it is ready, "
                       "and click Uninstall again."}
        << listed + Runs{{"devices"}};
    QTest::newRow("two headsets")
        << both << "run devices\nout=List of devices attached\\nS1\\tdevice\\nS2\\tdevice\\n\\n\n"
        << QStringList{QStringLiteral("More than one device is connected (%1, %2)! -> Please "
                                      "connect only the Oculus Quest headset and try again.")
                           .arg("S1", "S2")}
        << Runs{{"devices"}};
    QTest::newRow("not authorised")
        << both << "run devices\nout=List of devices attached\\nS1\\tunauthorized\\n\\n\n"
        << QStringList{"Device is NOT Authorized! -> Please allow USB debugging on the Oculus "
                       "Quest headset and try again."}
        << Runs{{"devices"}};
}

void TestUninstall::click()
{
    QFETCH(int, content);
    QFETCH(QString, plan);

    DeliveredFolder folder(content);
    QVERIFY(folder.writePlan(quietTrackingPlan() + plan));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.findChild<AdbSession*>()->setTimeLimit(1000);
    answerRemovalQuestions(dialog);
    const ClickResult result = clickAndWatch(dialog, folder, "uninstallPushButton");

    QTEST(result.lines, "lines");
    // Anything but the plain outcome needs the user's eye.
    const bool plain = result.lines.last() == uninstalled ||
                       result.lines.last() == "Package is already uninstalled!";
    QCOMPARE(logLines(&dialog).last().colour, plain ? successColour : errorColour);
    QFETCH(Runs, runs);
    QCOMPARE(result.runs.size(), runs.size());
    for (int i = 0; i < runs.size(); ++i) {
        QCOMPARE(result.runs[i], runs[i]);
    }
    QCOMPARE(runWithoutHeadset(folder.allRuns()), QString());
}

void TestUninstall::questionComesBeforeAnyDeletion_data()
{
    QTest::addColumn<QString>("answerKeys");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Runs>("runs");

    const Runs listed = checks.mid(0, 2);
    QTest::newRow("Escape")
        << "Escape" << QStringList{"Uninstall cancelled: nothing was removed from the headset."}
        << listed;
    QTest::newRow("Space on Cancel")
        << "Space" << QStringList{"Uninstall cancelled: nothing was removed from the headset."}
        << listed;
    QTest::newRow("Tab, then Space on Remove")
        << "Tab Space" << QStringList{uninstalling, uninstalled}
        << checks + Runs{cleanupRun("/sdcard"), removal};
    // Left from Cancel once went on to the window's Close button, and Space ended the program.
    QTest::newRow("Left, then Space")
        << "Left Space" << QStringList{"Uninstall cancelled: nothing was removed from the headset."}
        << listed;
    QTest::newRow("Right, then Space on Remove")
        << "Right Space" << QStringList{uninstalling, uninstalled}
        << checks + Runs{cleanupRun("/sdcard"), removal};
    // The tracker's word that the headset left, while the question asks.
    QTest::newRow("unplugged")
        << "Unplugged"
        << QStringList{"Uninstall stopped: the headset S1 left while the question was open, so "
                       "nothing was removed. -> Please connect it, wait until it is ready, and "
                       "click Uninstall again."}
        << listed;
}

// The window asks, keeps both flow buttons off while it asks, and deletes nothing before the
// answer; the keyboard alone answers.
void TestUninstall::questionComesBeforeAnyDeletion()
{
    QFETCH(QString, answerKeys);
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("S1") + viewerListed + rootPlan("/sdcard\\n")));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(wakeUpEnded(dialog));
    auto* question = dialog.findChild<QWidget*>("removalQuestion");
    QVERIFY(question);
    auto* install = dialog.findChild<QWidget*>("installPushButton");
    auto* uninstall = dialog.findChild<QWidget*>("uninstallPushButton");

    bool checkedWhileAsking = false;
    QStringList faults;
    int runsBeforeAnswer = -1;
    QTimer::singleShot(0, &dialog, [&] {
        QTRY_VERIFY_WITH_TIMEOUT(question->isVisible(), 30000);
        checkedWhileAsking = !install->isEnabled() && !uninstall->isEnabled() &&
                             QApplication::focusWidget() &&
                             QApplication::focusWidget()->objectName() == "cancelRemovalPushButton";
        runsBeforeAnswer = folder.journal().size();
        const QMap<QString, Qt::Key> keys{{"Tab", Qt::Key_Tab},
                                          {"Space", Qt::Key_Space},
                                          {"Escape", Qt::Key_Escape},
                                          {"Left", Qt::Key_Left},
                                          {"Right", Qt::Key_Right}};
        for (const QString& key : answerKeys.split(' ')) {
            if (key == "Unplugged") {
                HeadsetStatus gone;
                gone.kind = HeadsetStatus::NoHeadset;
                emit dialog.findChild<DeviceTracker*>()->statusChanged(gone, QString());
                if (question->isVisible()) {
                    faults << "the question stayed after its headset left";
                    question->findChild<QPushButton*>("cancelRemovalPushButton")->click();
                }
                continue;
            }
            // A key that took the focus off the answers is not pressed on: the question is
            // answered so that the click ends, and the test fails below.
            if (!question->isAncestorOf(QApplication::focusWidget())) {
                faults << "a key took the focus off the question's answers";
                question->findChild<QPushButton*>("cancelRemovalPushButton")->click();
                break;
            }
            QTest::keyClick(QApplication::focusWidget(), keys.value(key));
        }
    });
    const int runsBeforeClick = folder.journal().size();
    const ClickResult result = clickAndWatch(dialog, folder, "uninstallPushButton");

    QVERIFY2(checkedWhileAsking, "the question had the focus on Cancel, the buttons off");
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
    // The listing and the installed check, nothing that deletes.
    QCOMPARE(runsBeforeAnswer - runsBeforeClick, 2);
    QTEST(result.lines, "lines");
    QFETCH(Runs, runs);
    QCOMPARE(result.runs, runs);
    QVERIFY(!question->isVisible());
    QVERIFY(install->isEnabled());
    QVERIFY(uninstall->isEnabled());
}

QTEST_MAIN(TestUninstall)
#include "test_uninstall.moc"
