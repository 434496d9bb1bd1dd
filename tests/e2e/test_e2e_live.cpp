// The headset's status line, an install's progress, a headset lost in the middle, and the plain
// words of failure codes: the dialog against Debian's real adb client and simulated headsets.

#include "CVormixOculusQuest.h"
#include "adbwords.h"
#include "deliveredfolder.h"
#include "devicetracker.h"
#include "headsetrig.h"
#include "installer.h"
#include "logview.h"
#include "outsidetext.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>

#define AWAIT_STATUS(took, text)                                                                   \
    const qint64 took = awaitStatus(dialog, text);                                                 \
    QVERIFY2(took >= 0, qPrintable("the status reads: " + statusOf(dialog)))

namespace {

const QString viewer = "com.Vormix.VormixViewer";
const QString noHeadset = "No headset connected: plug it in with its USB cable and switch it on";
const QString waiting = "Waiting for you to allow USB debugging inside the headset";
const QString offline = "Headset offline: plug the cable in again or restart the headset";
const QString disconnected = "The headset was disconnected: the cable or the headset went away";

// Far more than any change needs; the time it took is printed, and the benchmark holds the goal.
constexpr int generousMs = 20000;

QString statusOf(const CVormixOculusQuest& dialog)
{
    return statusLineOf(&dialog);
}

QString headsetOf(const CVormixOculusQuest& dialog)
{
    return statusOf(dialog).section(QString::fromUtf8(" \u00b7 "), 0, 0);
}

bool buttonsEnabled(const CVormixOculusQuest& dialog)
{
    return dialog.findChild<QPushButton*>("installPushButton")->isEnabled() &&
           dialog.findChild<QPushButton*>("uninstallPushButton")->isEnabled();
}

// One case's world from the rig: one simulated headset and a package of the given size; bin/
// entered, and the headset plugged in unless asked not to.
struct World
{
    explicit World(const QStringList& options, const QStringList& installed = {},
                   int packageMebibytes = 0, bool plugIn = true)
        : rig({HeadsetSetup{options, installed}}, packageMebibytes), sim(rig.sim())
    {
        ready = rig.isLaidOut() && rig.folder.enter() && (!plugIn || rig.connectAll());
    }

    HeadsetRig rig;
    SimHeadset& sim;
    AdbServer& server = rig.server;
    bool ready = false;
};

// Samples the progress row while a click runs, every few milliseconds.
struct ProgressSample
{
    bool visible;
    int value;
    int maximum;
    QString text;
};

} // namespace

class TestLiveStatus : public QObject
{
    Q_OBJECT

private slots:
    void statusFollowsTheHeadset();
    void trackingAloneFollowsAHeadsetOnUsb();
    void progressRisesDuringASlowInstall();
    void headsetLostDuringAnInstall();
    void headsetLostDuringARemoval_data();
    void headsetLostDuringARemoval();
    void headsetLeavesWhileTheQuestionIsOpen();
    void failureCodesInPlainWords_data();
    void failureCodesInPlainWords();

private:
    // Waits for the status line to read text and says how long that took, or -1.
    static qint64 awaitStatus(const CVormixOculusQuest& dialog, const QString& text)
    {
        QElapsedTimer clock;
        clock.start();
        return QTest::qWaitFor([&] { return headsetOf(dialog) == text; }, generousMs)
                   ? clock.elapsed()
                   : -1;
    }
};

// Plugged in, asked, allowed, unplugged, plugged in again: each change reaches the status line,
// and none of it reaches the log.
void TestLiveStatus::statusFollowsTheHeadset()
{
    World world({"--model", "Quest_2", "--authorize-after-ms", "3000"}, {}, 0, false);
    QVERIFY(world.ready);
    CVormixOculusQuest dialog;
    dialog.show();
    const QStringList logBefore = logTexts(&dialog);

    AWAIT_STATUS(start, noHeadset);
    // adb connect waits for the prompt's answer, so it runs beside the window.
    QProcess connecting;
    connecting.start(realAdb(), {"connect", world.sim.serial()});
    AWAIT_STATUS(plugged, waiting);
    AWAIT_STATUS(allowed, "Quest 2 ready");
    QVERIFY(world.sim.hasPrinted("authorized host"));
    QTRY_COMPARE_WITH_TIMEOUT(connecting.state(), QProcess::NotRunning, generousMs);
    world.sim.control("unplug");
    AWAIT_STATUS(unplugged, offline);
    QVERIFY(world.sim.hasPrinted("unplug headset"));
    world.sim.control("plug");
    QTRY_VERIFY_WITH_TIMEOUT(world.sim.hasPrinted("plug headset"), generousMs);
    world.server.adb({"disconnect", world.sim.serial()});
    AWAIT_STATUS(gone, noHeadset);
    world.server.adb({"connect", world.sim.serial()});
    AWAIT_STATUS(again, "Quest 2 ready");
    qInfo(
        "status seen: plugged %lld ms after adb connect, ready %lld ms after waiting (3 s prompt), "
        "offline %lld ms after unplug, ready %lld ms after adb connect again",
        plugged, allowed, unplugged, again);

    QCOMPARE(logTexts(&dialog), logBefore);
}

// The simulated headset is a network device; here the folder's adb adds a USB port to its line in
// "adb devices -l", so that the tracker takes it for a headset on a cable. The prompt is seen
// while its port is not known, then nothing is asked beside the tracking, which still tells its
// departure.
void TestLiveStatus::trackingAloneFollowsAHeadsetOnUsb()
{
    World world({"--model", "Quest_2", "--authorize-after-ms", "1000"}, {}, 0, false);
    QVERIFY(world.ready);
    const QString shim = world.rig.scratch.filePath("usb-adb");
    QFile script(shim);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QString("#!/bin/sh\n"
                         "if [ $# = 2 ] && [ \"$1 $2\" = \"devices -l\" ]; then\n"
                         "  '%1' devices -l | sed 's/ product:/ usb:1-1 product:/'; exit\n"
                         "fi\n"
                         "exec '%1' \"$@\"\n")
                     .arg(realAdb())
                     .toUtf8());
    script.close();
    QVERIFY(world.rig.folder.placeAdb(shim, ProgramFolder::Copy));

    DeviceTracker tracker(world.rig.folder.adbFile());
    QStringList texts;
    connect(&tracker, &DeviceTracker::statusChanged, this,
            [&](const HeadsetStatus& status, const QString& model) {
                texts.append(headsetStatusText(status, model));
            });
    tracker.start();
    QTRY_COMPARE_WITH_TIMEOUT(tracker.status().kind, HeadsetStatus::NoHeadset, generousMs);
    QProcess connecting;
    connecting.start(realAdb(), {"connect", world.sim.serial()});
    QTRY_VERIFY_WITH_TIMEOUT(texts.contains(waiting), generousMs);
    QTRY_COMPARE_WITH_TIMEOUT(texts.value(texts.size() - 1), isolated("Quest 2") + " ready",
                              generousMs);
    QTRY_VERIFY_WITH_TIMEOUT(!tracker.isPolling(), generousMs);
    QTRY_COMPARE_WITH_TIMEOUT(connecting.state(), QProcess::NotRunning, generousMs);
    world.server.adb({"disconnect", world.sim.serial()});
    QTRY_COMPARE_WITH_TIMEOUT(tracker.status().kind, HeadsetStatus::NoHeadset, generousMs);
    tracker.stop();
}

// 24 MiB at 6 MiB/s: the share rises while adb sends, is never full before adb has read all of
// it, then the headset is said to be installing, and the row goes at the verdict.
void TestLiveStatus::progressRisesDuringASlowInstall()
{
    World world({"--install-bytes-per-second", QString::number(6 << 20)}, {}, 24);
    QVERIFY(world.ready);
    CVormixOculusQuest dialog;
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(headsetOf(dialog), QString("Quest ready"), generousMs);

    auto* bar = dialog.findChild<QProgressBar*>("runProgressBar");
    auto* label = dialog.findChild<QLabel*>("runProgressLabel");
    QVERIFY(bar && label);
    QVERIFY(!bar->isVisible());
    QList<ProgressSample> samples;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        // The row: without a share it shows its words alone.
        samples.append({label->isVisible(), bar->value(), bar->maximum(), label->text()});
    });
    sampler.start(20);
    clickAndRead(dialog, "installPushButton");
    sampler.stop();

    QCOMPARE(logTexts(&dialog).mid(1),
             QStringList({"Installing package, please wait ...",
                          "Package installed successfully! The headset lists Vormix VR Viewer 1.0 "
                          "(version code 1): find it in the headset's library under Unknown "
                          "Sources."}));
    QVERIFY(!bar->isVisible());
    QList<int> shares;
    int installingFrom = -1;
    for (int i = 0; i < samples.size(); ++i) {
        const ProgressSample& sample = samples[i];
        if (!sample.visible) {
            continue;
        }
        if (sample.maximum == 100) {
            QVERIFY2(installingFrom < 0, "a share after the headset was said to install");
            QVERIFY2(sample.value < 100, qPrintable(sample.text));
            QVERIFY2(sample.text.contains(" of 24.0 MiB"), qPrintable(sample.text));
            if (shares.isEmpty() || shares.last() != sample.value) {
                shares.append(sample.value);
            }
        } else if (sample.text.startsWith("Installing on the headset ...")) {
            installingFrom = i;
        }
    }
    // Rising, through several steps, and with speed and time left once they are known.
    QVERIFY2(shares.size() >= 3, qPrintable(QString::number(shares.size())));
    QVERIFY(std::is_sorted(shares.begin(), shares.end()));
    QVERIFY(installingFrom > 0);
    QVERIFY(std::any_of(samples.begin(), samples.end(), [](const ProgressSample& sample) {
        return sample.text.contains(" MiB/s, ") && sample.text.endsWith(" left");
    }));
    QCOMPARE(world.sim.installedPackages(), QStringList{viewer});
}

void TestLiveStatus::headsetLostDuringAnInstall()
{
    World world({"--install-bytes-per-second", QString::number(2 << 20)}, {}, 16);
    QVERIFY(world.ready);
    CVormixOculusQuest dialog;
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(headsetOf(dialog), QString("Quest ready"), generousMs);

    auto* bar = dialog.findChild<QProgressBar*>("runProgressBar");
    bool unplugged = false;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (!unplugged && bar->isVisible() && bar->maximum() == 100 && bar->value() >= 5) {
            unplugged = true;
            world.sim.control("unplug");
        }
    });
    watcher.start(20);
    clickAndRead(dialog, "installPushButton");
    watcher.stop();

    QVERIFY(unplugged);
    const QStringList lines = logTexts(&dialog).mid(1);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].startsWith("Error installing Package: "), qPrintable(lines[1]));
    QVERIFY2(lines[1].contains(disconnected) || lines[1].contains("the headset was disconnected"),
             qPrintable(lines[1]));
    QVERIFY(buttonsEnabled(dialog));
    QVERIFY(!bar->isVisible());
    QVERIFY(world.sim.installedPackages().isEmpty());
}

void TestLiveStatus::headsetLostDuringARemoval_data()
{
    QTest::addColumn<QStringList>("options");
    // The verdict starts with one of these; which one depends on whether the tracking saw the
    // headset go before the next run was due.
    QTest::addColumn<QStringList>("lines");
    // The viewer's folders still there after the verdict: the saved game's, the obb's.
    QTest::addColumn<bool>("saveLeft");
    QTest::addColumn<bool>("obbLeft");

    const QString cleanupFailed =
        "Error uninstalling Package: the clean-up of the viewer's data failed (";
    // The removal is never started, or is stopped once the headset has been away for 5 s.
    QTest::newRow("gone after the clean-up")
        << QStringList{"--unplug-after-cleanup"}
        << QStringList{"Error uninstalling Package: the headset is no longer connected, so adb "
                       "was not started and the viewer's data on the headset was deleted by the "
                       "clean-up, but the viewer is still installed.",
                       "Error uninstalling Package: the headset was disconnected and did not come "
                       "back within 5 s, so adb was stopped; the viewer may still be installed. -> "
                       "The viewer's data on the headset was already deleted by the clean-up."}
        << false << false;
    // Nothing deleted: the words must not say the data went.
    QTest::newRow("gone as the clean-up's rm opens") << QStringList{"--unplug-during-cleanup", "0"}
                                                     << QStringList{cleanupFailed} << true << true;
    // Part deleted; no removal follows, which adb would hold until the headset came back.
    QTest::newRow("gone as the clean-up's rm starts")
        << QStringList{"--unplug-during-cleanup", "1"} << QStringList{cleanupFailed} << false
        << true;
    // adb ends at once without an answer; whether the tracking saw the headset go first decides
    // whether the line says so.
    QTest::newRow("gone while the removal waits for its answer")
        << QStringList{"--unplug-during-uninstall"}
        << QStringList{"Error uninstalling Package: The headset gave no answer: the connection may "
                       "have been lost, and nothing is known to have changed.",
                       "Error uninstalling Package: the headset was disconnected"}
        << false << false;
}

void TestLiveStatus::headsetLostDuringARemoval()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, lines);

    World world(options, {viewer});
    QVERIFY(world.ready);
    world.sim.createFile("UE4Game/VormixVRViewer/Saved/save.sav");
    world.sim.createFile("obb/com.Vormix.VormixViewer/main.obb");
    CVormixOculusQuest dialog;
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(headsetOf(dialog), QString("Quest ready"), generousMs);

    answerRemovalQuestions(dialog);
    auto* installer = dialog.findChild<Installer*>();
    QSignalSpy verdict(installer, &Installer::finished);
    QElapsedTimer clock;
    clock.start();
    clickAndRead(dialog, "uninstallPushButton");
    // Within the 5 s of the run watch and the short runs' limits: never adb's endless wait.
    QCOMPARE(verdict.size(), 1);
    qInfo("verdict after %lld ms", static_cast<long long>(clock.elapsed()));
    const QStringList logged = logTexts(&dialog).mid(1);
    QCOMPARE(logged.size(), 2);
    QCOMPARE(logged[0], QString("Uninstalling package, please wait ..."));
    QVERIFY2(std::any_of(lines.begin(), lines.end(),
                         [&](const QString& start) { return logged[1].startsWith(start); }),
             qPrintable(logged[1]));
    QVERIFY(buttonsEnabled(dialog));
    QCOMPARE(world.sim.installedPackages(), QStringList{viewer});
    QTEST(QFileInfo::exists(world.sim.storage() + "/UE4Game/VormixVRViewer"), "saveLeft");
    QTEST(QFileInfo::exists(world.sim.storage() + "/obb/com.Vormix.VormixViewer"), "obbLeft");
}

// The question names a headset that is gone: it closes itself, and the flow says why.
void TestLiveStatus::headsetLeavesWhileTheQuestionIsOpen()
{
    World world({}, {viewer});
    QVERIFY(world.ready);
    world.sim.createFile("UE4Game/VormixVRViewer/Saved/save.sav");
    CVormixOculusQuest dialog;
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(headsetOf(dialog), QString("Quest ready"), generousMs);
    auto* question = dialog.findChild<QWidget*>("removalQuestion");
    QVERIFY(question);
    QSignalSpy verdict(dialog.findChild<Installer*>(), &Installer::finished);

    dialog.findChild<QPushButton*>("uninstallPushButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(question->isVisible(), generousMs);
    world.sim.control("unplug");
    QVERIFY(verdict.wait(generousMs));

    QVERIFY(!question->isVisible());
    const QStringList logged = logTexts(&dialog).mid(1);
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged[0].startsWith("Uninstall stopped: the headset ") &&
                 logged[0].contains(" left while the question was open, so nothing was removed."),
             qPrintable(logged[0]));
    QCOMPARE(world.sim.installedPackages(), QStringList{viewer});
    QVERIFY(QFileInfo::exists(world.sim.storage() + "/UE4Game/VormixVRViewer/Saved/save.sav"));
}

void TestLiveStatus::failureCodesInPlainWords_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("advice"); // the plain words' start, after " -> "

    const QString refuse = "--refuse-install";
    QTest::newRow("signed differently") << refuse << "INSTALL_FAILED_UPDATE_INCOMPATIBLE"
                                        << "A copy of the viewer signed differently is installed";
    QTest::newRow("newer installed") << refuse << "INSTALL_FAILED_VERSION_DOWNGRADE"
                                     << "A newer version of the viewer is installed";
    QTest::newRow("system too old") << refuse << "INSTALL_FAILED_OLDER_SDK"
                                    << "The headset's system software is too old";
    QTest::newRow("no space") << refuse << "INSTALL_FAILED_INSUFFICIENT_STORAGE"
                              << "The headset has not enough free space";
    QTest::newRow("not a package") << refuse << "INSTALL_PARSE_FAILED_NOT_APK"
                                   << "The viewer package beside the program is damaged";
    QTest::newRow("invalid package") << refuse << "INSTALL_FAILED_INVALID_APK"
                                     << "The viewer package beside the program is damaged";
    QTest::newRow("no code for the processor") << refuse << "INSTALL_FAILED_NO_MATCHING_ABIS"
                                               << "The viewer package holds no code";
    QTest::newRow("user restricted") << refuse << "INSTALL_FAILED_USER_RESTRICTED"
                                     << "The headset does not let this user install";
    QTest::newRow("aborted") << refuse << "INSTALL_FAILED_ABORTED"
                             << "The installation was cancelled on the headset";
    QTest::newRow("removal refused") << "--refuse-uninstall"
                                     << "DELETE_FAILED_INTERNAL_ERROR"
                                     << "The viewer's data on the headset was already deleted by "
                                        "the clean-up. The headset could not remove the viewer";
    QTest::newRow("unknown code") << refuse << "INSTALL_FAILED_DUPLICATE_PERMISSION"
                                  << "";
}

void TestLiveStatus::failureCodesInPlainWords()
{
    QFETCH(QString, option);
    QFETCH(QString, code);
    QFETCH(QString, advice);

    const bool removal = option == "--refuse-uninstall";
    World world({option, code}, removal ? QStringList{viewer} : QStringList{});
    QVERIFY(world.ready);
    CVormixOculusQuest dialog;
    answerRemovalQuestions(dialog);
    clickAndRead(dialog, removal ? "uninstallPushButton" : "installPushButton");

    const QStringList lines = logTexts(&dialog).mid(1);
    QCOMPARE(lines.size(), 2);
    const QString failure = "Failure [" + code + "]";
    // adb's own words stay, and the plain words follow them; an unknown code gets none.
    QVERIFY2(lines[1].contains(failure), qPrintable(lines[1]));
    const QString after = lines[1].mid(lines[1].indexOf(failure) + failure.size());
    if (advice.isEmpty()) {
        QCOMPARE(after.trimmed(), QString());
    } else {
        QVERIFY2(after.startsWith(" -> " + advice), qPrintable(lines[1]));
    }
    QCOMPARE(world.sim.installedPackages(), removal ? QStringList{viewer} : QStringList{});
}

QTEST_MAIN(TestLiveStatus)
#include "test_e2e_live.moc"
