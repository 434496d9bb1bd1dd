// The viewer on the headset: its version in the status line, the obstacles told before the
// transfer, the check after Success and the question before Uninstall, against Debian's real adb
// client and simulated headsets.

#include "CVormixOculusQuest.h"
#include "deliveredfolder.h"
#include "devicetracker.h"
#include "headsetrig.h"
#include "installer.h"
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
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>

namespace {

// The one package id in this file: it seeds a headset's installed list, starts each version line
// and is looked for after a removal, so all three name the same package.
const QString viewer = "com.Vormix.VormixViewer";
// An Install click logs this line before its result, even when an obstacle then stops the install,
// so the tests expect two lines rather than one.
const QString installing = "Installing package, please wait ...";
const QString uninstalling = "Uninstalling package, please wait ...";
// The placeholder package that the build makes: version 1.0, code 1, API level 23 at least.
const QString confirmed = "Package installed successfully! The headset lists Vormix VR Viewer 1.0 "
                          "(version code 1): find it in the headset's library under Unknown "
                          "Sources.";
// Upper limit in milliseconds for the polled waits. They return as soon as their condition holds,
// so a high value costs time only when a test fails.
constexpr int generousMs = 20000;

QString statusOf(const CVormixOculusQuest& dialog)
{
    return statusLineOf(&dialog);
}

// One headset in the rig's world, with the viewer's version on it written as the simulated
// headset keeps it.
struct World
{
    // The rig needs its options when it is built, so withVersions runs inside the initializer list
    // and the versions file is already on disk when the headset gets its path.
    World(QStringList options, const QStringList& installed, const QString& versionLine = {},
          int packageMebibytes = 0)
        : rig({HeadsetSetup{withVersions(options, versionLine), installed}}, packageMebibytes)
    {
        // Each step runs only if the one before it succeeded. A failed check here could not end
        // the test that builds a World, so the result is kept in ready and the test has to verify
        // it first.
        ready = rig.isLaidOut() && rig.folder.enter() && rig.connectAll();
    }

    // Adds the option to its own copy of the list, so the caller's options stay as they were. The
    // file closes on return, which puts the written line on disk before the rig is built.
    QStringList withVersions(QStringList options, const QString& versionLine)
    {
        versionsFile = versionsDir.filePath("versions");
        QFile file(versionsFile);
        // Opening comes first in the condition because it creates the file: with no version line
        // the headset still gets the path of an existing, empty file.
        if (file.open(QIODevice::WriteOnly) && !versionLine.isEmpty()) {
            file.write(versionLine.toUtf8() + '\n');
        }
        return options << "--versions-file" << versionsFile;
    }

    QByteArray versions() const
    {
        QFile file(versionsFile);
        // A file that cannot be read gives a word of its own, so that it does not pass for an
        // empty one when the contents before and after a click are compared.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
    }

    QStringList click(CVormixOculusQuest& dialog, const char* button)
    {
        return clickAndRead(dialog, button);
    }

    // Looks in the headset's own record of requested services, so it tells what arrived there and
    // not what the program logged. The quotes around install are part of the text searched for.
    bool installWasSent()
    {
        return rig.sim().services().join('\n').contains("exec:cmd package 'install'");
    }

    // Members are built in the order they are declared. The folder and the path must stay above
    // rig, because building rig calls withVersions, which uses both.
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

// Qt Test runs a slot once for each row of the slot with the same name and _data at its end, or
// once if there is none. Each run builds its own World or rig and its own dialog, so nothing
// carries over between rows except what is process-wide, such as the environment and the
// clipboard.
class TestViewerOnHeadset : public QObject
{
    Q_OBJECT

private slots:
    void statusNamesTheViewer_data();
    void statusNamesTheViewer();
    void statusFollowsTheVerdicts();
    void reportTellsEachHeadsetAndHidesTheRest_data();
    void reportTellsEachHeadsetAndHidesTheRest();
    void obstaclesStopBeforeAnyByteIsSent_data();
    void obstaclesStopBeforeAnyByteIsSent();
    void successIsChecked_data();
    void successIsChecked();
    void questionBeforeUninstall_data();
    void questionBeforeUninstall();
};

void TestViewerOnHeadset::statusNamesTheViewer_data()
{
    // The column names and types must match the QFETCH lines of the test; a mismatch shows only at
    // run time.
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("versions");
    QTest::addColumn<QStringList>("headset");
    QTest::addColumn<QString>("status");

    // The battery and space that the simulated headset reports when a row passes no options for
    // them.
    const QString figures = " \u00b7 78 % \u00b7 64.0 GiB free \u00b7 ";
    QTest::newRow("the same version")
        << QStringList{viewer} << versionLine(1, "1.0") << QStringList()
        << "Quest 2 ready" + figures + "Vormix VR Viewer 1.0 installed";
    // 850 << 20 is 891289600 bytes, which still fits an int. Below one GiB the status gives whole
    // MiB.
    QTest::newRow("not installed, charging")
        << QStringList{} << QString()
        << QStringList{"--battery-level", "42", "--battery-charging", "--free-space-bytes",
                       QString::number(850 << 20)}
        << "Quest 2 ready \u00b7 42 % charging \u00b7 850 MiB free \u00b7 viewer not installed";
    // Code 0 is below the package's 1, hence "older". At 100 % the status says "full" although the
    // headset is still charging.
    QTest::newRow("older, full")
        << QStringList{viewer} << versionLine(0, "0.9")
        << QStringList{"--battery-level", "100", "--battery-charging"}
        << "Quest 2 ready \u00b7 100 % full \u00b7 64.0 GiB free \u00b7 viewer 0.9 installed, "
           "this program brings 1.0";
    QTest::newRow("newer") << QStringList{viewer} << versionLine(4, "2.0") << QStringList()
                           << "Quest 2 ready" + figures +
                                  "viewer 2.0 installed, newer than the 1.0 this program brings";
}

// The status says the ready headset's battery, its free space and which viewer it holds, all
// from one shell through the real adb; the log hears nothing of it.
void TestViewerOnHeadset::statusNamesTheViewer()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, versions);
    QFETCH(QStringList, headset);
    QFETCH(QString, status);
    World world(QStringList{"--model", "Quest_2"} + headset, installed, versions);
    QVERIFY(world.ready);
    CVormixOculusQuest dialog;
    dialog.show();
    // Taken before the wait below runs the event loop, so a line logged while the status is being
    // gathered shows up as a difference.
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
    // Must be in place before the Uninstall click, which waits for an answer before it removes the
    // package.
    answerRemovalQuestions(dialog);
    dialog.show();
    // The test starts and ends on this text: the removal has to bring the status back to it
    // without the headset being reconnected.
    const QString notInstalled =
        "Quest 2 ready \u00b7 78 % \u00b7 64.0 GiB free \u00b7 viewer not installed";
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog), notInstalled, generousMs);
    QVERIFY(wakeUpEnded(dialog));

    QCOMPARE(world.click(dialog, "installPushButton"), QStringList({installing, confirmed}));
    QTRY_COMPARE_WITH_TIMEOUT(
        statusOf(dialog),
        QString("Quest 2 ready \u00b7 78 % \u00b7 64.0 GiB free \u00b7 Vormix VR "
                "Viewer 1.0 installed"),
        generousMs);
    QCOMPARE(world.click(dialog, "uninstallPushButton"),
             QStringList({uninstalling, "Package uninstalled successfully! The viewer's data on "
                                        "the headset was deleted with it."}));
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog), notInstalled, generousMs);
}

// The report for support as the real program makes it: what is known of each listed headset
// (the model adb names, the system level an Install read), every log line with its time, and
// nothing of the folders' paths, the serials or the log's invisible marks.
void TestViewerOnHeadset::reportTellsEachHeadsetAndHidesTheRest_data()
{
    QTest::addColumn<int>("headsets");
    QTest::addColumn<bool>("install");
    QTest::newRow("one, after an Install") << 1 << true;
    QTest::newRow("two listed") << 2 << false;
}

void TestViewerOnHeadset::reportTellsEachHeadsetAndHidesTheRest()
{
    QFETCH(int, headsets);
    QFETCH(bool, install);
    const QStringList models{"Quest_2", "Quest_3"};
    const QStringList levels{"32", "29"};
    QVector<HeadsetSetup> setups;
    // Each headset gets its own model and system level, so a report that mixed up two headsets
    // would not match.
    for (int i = 0; i < headsets; ++i) {
        setups.append({{"--model", models.at(i), "--sdk-level", levels.at(i)}, {}});
    }
    HeadsetRig rig(setups);
    QVERIFY(rig.isLaidOut() && rig.folder.enter() && rig.connectAll());
    CVormixOculusQuest dialog;
    dialog.show();
    // With two devices the status gives only their number, so "ready" can be awaited for a single
    // headset only.
    QTRY_VERIFY_WITH_TIMEOUT(
        statusOf(dialog).startsWith(headsets == 1 ? "Quest 2 ready" : "2 devices connected"),
        generousMs);
    // The tracker's long listing names each device's model.
    const auto* installer = dialog.findChild<Installer*>();
    QVERIFY(installer);
    // The count is compared first because all_of is true for an empty list, which would end the
    // wait before any headset is known.
    const auto modelsKnown = [&] {
        const QList<HeadsetView> views = installer->headsets();
        return views.size() == headsets &&
               std::all_of(views.begin(), views.end(),
                           [](const HeadsetView& view) { return !view.model.isEmpty(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(modelsKnown(), generousMs);
    QVERIFY(wakeUpEnded(dialog));
    if (install) {
        QCOMPARE(clickAndRead(dialog, "installPushButton"), QStringList({installing, confirmed}));
    }
    // In adb's order, which is not the rig's.
    QStringList told;
    for (int i = 0; i < headsets; ++i) {
        // For the first headset after an Install this gives model "Quest 2" and system "Android
        // API level 32". Without an Install nothing has read the level, so the report must say
        // "unknown".
        const QString model = QString(models.at(i)).replace('_', ' ');
        const QString system = install ? "Android API level " + levels.at(i) : "unknown";
        told << QStringLiteral("Headset: %1, system %2 (%3, device)")
                    .arg(model, system, shortenedSerial(rig.sim(i).serial()));
    }
    // Both lists are sorted, so the comparison does not depend on the order in which the headsets
    // are listed.
    told.sort();

    // The folders under a home of the test's: the program's reads as such, the rest as ~.
    const QByteArray realHome = qgetenv("HOME");
    // The parent of the program's folder. With HOME set to it, the program's folder lies directly
    // below the home folder and both replacements are put to the test.
    const QString home = QFileInfo(rig.folder.root()).path();
    qputenv("HOME", home.toUtf8());
    // Text left from an earlier row must not pass for this row's report.
    QGuiApplication::clipboard()->clear();
    auto* log = dialog.findChild<QTextEdit*>("logTextEdit");
    // The signal is sent directly instead of through a simulated right click. Its handler has to
    // return with the menu still open, since the lines after it look for that menu.
    emit log->customContextMenuRequested(QPoint(5, 5));
    QMenu* menu = nullptr;
    // The assignment inside the condition is intended: each try looks up the open popup again, and
    // the cast gives null until that popup is a menu.
    QTRY_VERIFY_WITH_TIMEOUT((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())),
                             generousMs);
    // The report is read on the next line without a wait, so the action must fill the clipboard
    // before trigger returns.
    menu->findChild<QAction*>("copyReportAction")->trigger();
    const QString report = QGuiApplication::clipboard()->text();
    // The environment belongs to the whole process, so later rows would otherwise run with this
    // row's home.
    qputenv("HOME", realHome);

    // Cuts from the first line that starts with "Headset" to the report's first blank line, so the
    // headset lines must end the first block. Adding 1 steps over the line break; if nothing is
    // found the cut starts at 0 and the comparison fails.
    const int headsetsAt = report.indexOf("\nHeadset") + 1;
    QStringList headsetLines =
        report.mid(headsetsAt, report.indexOf("\n\n") - headsetsAt).split('\n');
    headsetLines.sort();
    QCOMPARE(headsetLines, told);
    QVERIFY2(report.contains("\nQt: " + QString(qVersion())), qPrintable(report));
    QVERIFY2(report.contains("\nadb: Android Debug Bridge version 1.0."), qPrintable(report));
    QVERIFY2(report.contains("\nSystem: " + QSysInfo::prettyProductName()), qPrintable(report));
    // Keeps what follows the log heading up to the next blank line. The rest of the heading line
    // is still in front, and mid(1) below drops it.
    const QString logPart = report.section("== Log", 1).section("\n\n", 0, 0);
    const QRegularExpression timed("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\S");
    const QStringList logLines = logPart.split('\n').mid(1);
    // Copying the report adds a line to the log afterwards, the one checked at the end of this
    // test. With four lines in the log now, the report holds three.
    QCOMPARE(logLines.size(), logTexts(&dialog).size() - 1);
    for (const QString& line : logLines) {
        QVERIFY2(timed.match(line).hasMatch(), qPrintable(line));
    }
    // Only the shortened serials, as in the expected lines above, may appear.
    for (int i = 0; i < headsets; ++i) {
        QVERIFY2(!report.contains(rig.sim(i).serial()), qPrintable(report));
    }
    QVERIFY2(!report.contains(home + '/'), qPrintable(report));
    if (install) {
        QVERIFY2(report.contains(", install, -r, <program folder>/Resources/VormixVRViewer.apk)"),
                 qPrintable(report));
    }
    QCOMPARE(report, withoutInvisibleMarks(report));
    QVERIFY(logTexts(&dialog).last().contains("on the clipboard until the program closes"));
}

void TestViewerOnHeadset::obstaclesStopBeforeAnyByteIsSent_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("versions");
    // Compared with the beginning of the logged line, because the row about space stops before a
    // figure that depends on the package's size.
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
    // The 3 pads the package in every row, but only the last row leaves too little space for it.
    World world(options, installed, versions, 3);
    QVERIFY(world.ready);
    const QByteArray versionsBefore = world.versions();
    CVormixOculusQuest dialog;

    const QStringList lines = world.click(dialog, "installPushButton");
    // Checked before the lines are indexed: a missing second line fails here instead of being read
    // out of range.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], installing);
    QVERIFY2(lines[1].startsWith(line), qPrintable(lines[1]));
    // The headset's own record is the proof; the unchanged package list and versions file below
    // show that nothing else altered the viewer either.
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
    // Code 0 is below the package's 1, so no obstacle stops this install before the transfer and
    // only the check after Success can notice that the old viewer stayed.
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
    // Shows that the error comes from the check after the transfer: an obstacle found earlier
    // would have sent no install.
    QVERIFY(world.installWasSent());
    QCOMPARE(logLines(&dialog).last().colour, line == confirmed ? successColour : errorColour);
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
    // The second package is there to show that a removal takes the viewer alone.
    World world({}, {viewer, "com.other.game"});
    for (const QString& path : viewerData) {
        world.rig.sim().createFile(path);
    }
    QVERIFY(world.ready);
    CVormixOculusQuest dialog;
    dialog.show();
    // The answers are typed into whichever widget has the focus, so the window has to be on screen
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(wakeUpEnded(dialog));
    const auto* tracker = dialog.findChild<DeviceTracker*>();
    QTRY_VERIFY_WITH_TIMEOUT(statusOf(dialog).contains(" ready"), generousMs);
    // The question's widget exists in the dialog before it is asked, so the poll below goes by its
    // visibility and not by its presence.
    auto* question = dialog.findChild<QWidget*>("removalQuestion");
    QVERIFY(question);
    bool asked = false;
    // Starts as true, so the check can pass only if the poll really looked at the headset while
    // the question was open.
    bool deletedBeforeAnswer = true;
    QString named;
    // Declared after the variables its handler captures by reference, so it is destroyed before
    // them and cannot fire into dead ones.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (asked || !question->isVisible()) {
            return;
        }
        // Set before any key is sent, so later ticks of the timer leave the question alone.
        asked = true;
        named = question->findChild<QLabel*>("removalHeadsetLabel")->text();
        const QString services = world.rig.sim().services().join('\n');
        deletedBeforeAnswer = services.contains("rm -r") || services.contains("uninstall");
        // Escape cancels. Tab moves the focus to Remove and Space presses it, so the question must
        // open with the focus one step before Remove. The focus widget is looked up again for
        // Space because Tab has moved it.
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
    // The expected text passes the model and serial through isolated, as the label does; comparing
    // bare values would fail on the marks it adds.
    QCOMPARE(named, "Headset: " + isolated(tracker->model()) + ", serial " +
                        isolated(shortenedSerial(tracker->status().serial)));
    const QDir storage(world.rig.sim().storage());
    const QString services = world.rig.sim().services().join('\n');
    if (removeIt) {
        QCOMPARE(lines, QStringList({uninstalling, "Package uninstalled successfully! The viewer's "
                                                   "data on the headset was deleted with it."}));
        QCOMPARE(world.rig.sim().installedPackages(), QStringList{"com.other.game"});
        // The data's top folders must be gone, not just the files created above.
        for (const QString& path : viewerDataRoots) {
            QVERIFY2(!QFileInfo::exists(storage.filePath(path)), qPrintable(path));
        }
        return;
    }
    // A single line is expected: after a cancel the line that announces the uninstalling must not
    // appear.
    QCOMPARE(lines, QStringList({"Uninstall cancelled: nothing was removed from the headset."}));
    QCOMPARE(world.rig.sim().installedPackages(), QStringList({viewer, "com.other.game"}));
    for (const QString& path : viewerData) {
        QVERIFY2(QFileInfo::exists(storage.filePath(path)), qPrintable(path));
    }
    // This record was read after the click had ended, so it covers the time after the answer as
    // well as the time before it.
    QVERIFY(!services.contains("rm -r") && !services.contains("uninstall"));
    // After a cancel the user must be able to click Uninstall again.
    QVERIFY(dialog.findChild<QPushButton*>("uninstallPushButton")->isEnabled());
}

// Supplies main with the application object that the dialogs, the clipboard and the timers need.
// The moc file is included below because the class with Q_OBJECT is declared in a source file.
QTEST_MAIN(TestViewerOnHeadset)
#include "test_e2e_viewer.moc"
