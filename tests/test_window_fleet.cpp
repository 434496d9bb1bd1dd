// The window with several headsets, against the scripted adb: a row for each, the clicks on every
// ready headset with each row's progress and verdict and the summary in the log, the retry of the
// failed ones, and Uninstall's one question naming them.

#include "CVormixOculusQuest.h"
#include "deliveredfolder.h"
#include "fleetplan.h"
#include "headsetrows.h"
#include "installer.h"
#include "livestatus.h"
#include "logview.h"
#include "outsidetext.h"
#include "removalquestion.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// What each row's cell says, whole (a cut one's tooltip), without the isolates.
QStringList cells(CVormixOculusQuest& dialog, const char* name)
{
    QStringList texts;
    for (QLabel* cell : dialog.findChild<HeadsetRows*>()->findChildren<QLabel*>(name)) {
        QString text = cell->toolTip().isEmpty() ? cell->text() : cell->toolTip();
        texts << text.remove(QChar(0x2068)).remove(QChar(0x2069));
    }
    return texts;
}

const QStringList fourHeadsets{"S1=device=Quest_2=1-1.1", "S2=device=Quest_3=1-1.2",
                               "S3=device=Quest_3S=1-1.3", "S4=device=Quest_Pro=1-1.4"};

} // namespace

class TestWindowFleet : public QObject
{
    Q_OBJECT

private slots:
    void installOnEveryHeadsetThenTheFailedOnes();
    void rowsTellTheirTurnAtTheTransfers();
    void uninstallAsksOnceNamingThem();
    void oneReadyHeadsetAmongOtherDevices();
};

// Four headsets, one without room: the rows follow each run to its verdict while another is
// still sending, the log ends in the summary, and the next click tries the full one again.
void TestWindowFleet::installOnEveryHeadsetThenTheFailedOnes()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(fleetTrackingPlan(TrackingWords::Long, fourHeadsets, fourHeadsets) +
                             fleetListingPlan(fourHeadsets) +
                             "run -s S1 install\nout=Success\\n\nwait_for_file=release\n"
                             "run -s S3 install\nout=Failure "
                             "[INSTALL_FAILED_INSUFFICIENT_STORAGE]\\n\nexit=1\ntimes=1\n"));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* status = dialog.findChild<LiveStatus*>();
    QTRY_VERIFY_WITH_TIMEOUT(status->showsList() && cells(dialog, "headsetRowName").size() == 4,
                             30000);
    QTRY_COMPARE_WITH_TIMEOUT(cells(dialog, "headsetRowPort"),
                              QStringList({"usb:1-1.1", "usb:1-1.2", "usb:1-1.3", "usb:1-1.4"}),
                              30000);
    QCOMPARE(cells(dialog, "headsetRowName"),
             QStringList({"Quest 2 S1", "Quest 3 S2", "Quest 3S S3", "Quest Pro S4"}));
    QVERIFY(wakeUpEnded(dialog));

    auto* install = dialog.findChild<QPushButton*>("installPushButton");
    install->click();
    // S1 keeps sending while the others have their verdicts.
    QTRY_COMPARE_WITH_TIMEOUT(cells(dialog, "headsetRowState").mid(1),
                              QStringList({"Installed", "Not installed: no space", "Installed"}),
                              30000);
    QCOMPARE(cells(dialog, "headsetRowMark"),
             QStringList({"\u2192", "\u2713", "\u2717", "\u2713"}));
    QVERIFY(!install->isEnabled());
    QVERIFY(!dialog.findChild<QPushButton*>("uninstallPushButton")->isEnabled());
    QVERIFY(folder.makeFile("release"));
    QVERIFY(flowEnded(dialog));
    QCOMPARE(cells(dialog, "headsetRowState"),
             QStringList({"Installed", "Installed", "Not installed: no space", "Installed"}));
    QCOMPARE(logTexts(&dialog).last(), QString("Installed on 3 of 4 headsets. Not installed: "
                                               "Quest 3S S3 (no space)."));
    QVERIFY(install->isEnabled());

    // The next click: the full one again, said so; the others keep their verdicts.
    const int runsBefore = folder.journal().size();
    const int linesBefore = logTexts(&dialog).size();
    install->click();
    QVERIFY(flowEnded(dialog));
    QVERIFY(folder.makeFile("end"));
    // One headset to try again: its run is the one headset's, and its row follows it.
    QCOMPARE(logTexts(&dialog).value(linesBefore),
             QString("Trying again on the headset that failed."));
    QCOMPARE(cells(dialog, "headsetRowState"),
             QStringList({"Installed", "Installed", "Installed", "Installed"}));
    for (const QStringList& run : folder.journal().mid(runsBefore)) {
        QVERIFY2(run.value(0) != "-s" || run.value(1) == "S3", qPrintable(run.join(' ')));
    }
}

// Two transfers at once for four headsets: two rows send, the other two say that they wait for
// their turn, in words that fit a row.
void TestWindowFleet::rowsTellTheirTurnAtTheTransfers()
{
    QString plan = fleetTrackingPlan(TrackingWords::Long, fourHeadsets, fourHeadsets) +
                   fleetListingPlan(fourHeadsets);
    for (const char* serial : {"S1", "S2", "S3", "S4"}) {
        plan += QString("run -s %1 install\nout=Success\\n\nwait_for_file=go\n").arg(serial);
    }
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(plan));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    Installer::Limits limits;
    limits.transfersAtOnce = 2;
    dialog.findChild<Installer*>()->setLimits(limits);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_COMPARE_WITH_TIMEOUT(cells(dialog, "headsetRowName").size(), 4, 30000);
    QVERIFY(wakeUpEnded(dialog));

    dialog.findChild<QPushButton*>("installPushButton")->click();
    const auto counted = [&dialog](const QString& text) {
        return int(cells(dialog, "headsetRowState").count(text));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(counted("Sending the package ...") == 2 &&
                                  counted("Waiting for its turn (2 at once) ...") == 2,
                              qPrintable(cells(dialog, "headsetRowState").join(" / ")), 30000);
    QVERIFY(folder.makeFile("go"));
    QVERIFY(flowEnded(dialog));
    QCOMPARE(counted("Installed"), 4);
    QVERIFY(folder.makeFile("end"));
}

// Uninstall asks once for the three headsets that hold the viewer, naming how many and which;
// the answer removes from each, and a headset that leaves meanwhile is dropped from it.
void TestWindowFleet::uninstallAsksOnceNamingThem()
{
    const QStringList three = fourHeadsets.mid(0, 3);
    const QStringList left{three[0], three[2]};
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(fleetTrackingPlan(TrackingWords::Long, three, left) +
                             fleetListingPlan(three) + viewerOnPlan("S1") + viewerOnPlan("S2") +
                             viewerOnPlan("S3")));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_COMPARE_WITH_TIMEOUT(cells(dialog, "headsetRowName").size(), 3, 30000);
    QVERIFY(wakeUpEnded(dialog));
    auto* question = dialog.findChild<RemovalQuestion*>();
    const auto named = [question] {
        QStringList lines;
        for (QLabel* line : question->findChildren<QLabel*>("removalListedHeadsetLabel")) {
            if (line->isVisible()) {
                lines << line->text().remove(QChar(0x2068)).remove(QChar(0x2069));
            }
        }
        return lines;
    };
    const auto headline = [question] {
        for (QLabel* label : question->findChildren<QLabel*>()) {
            if (label->text().startsWith("Remove the Vormix VR Viewer")) {
                return label->text();
            }
        }
        return QString();
    };

    dialog.findChild<QPushButton*>("uninstallPushButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(question->isAsking(), 30000);
    QCOMPARE(headline(), QString("Remove the Vormix VR Viewer from 3 headsets?"));
    QCOMPARE(named(),
             QStringList({"Quest 2, serial S1", "Quest 3, serial S2", "Quest 3S, serial S3"}));
    QVERIFY(!question->findChild<QLabel*>("removalHeadsetLabel")->isVisible());
    // S2 leaves while it asks: the question names the other two, and stays open.
    QVERIFY(folder.makeFile("drop"));
    QTRY_COMPARE_WITH_TIMEOUT(named(), QStringList({"Quest 2, serial S1", "Quest 3S, serial S3"}),
                              30000);
    QCOMPARE(headline(), QString("Remove the Vormix VR Viewer from 2 headsets?"));
    QVERIFY(question->isAsking());
    question->removeButton()->click();
    QVERIFY(flowEnded(dialog));

    QCOMPARE(cells(dialog, "headsetRowState"),
             QStringList({"Removed", "Not removed: unplugged", "Removed"}));
    QCOMPARE(logTexts(&dialog).last(),
             QString("Removed from 2 of 3 headsets. Not removed: Quest 3 S2 (unplugged)."));
    QStringList removedFrom;
    for (const QStringList& run : folder.journal()) {
        if (run.value(2) == "uninstall") {
            removedFrom << run.value(1);
        }
    }
    removedFrom.sort();
    QCOMPARE(removedFrom, QStringList({"S1", "S3"}));
    QVERIFY(folder.makeFile("end"));
}

// A headset beside a phone: the click is the one headset's run, its row takes the verdict, and
// the question names it alone; another headset joining meanwhile neither closes it nor is touched.
void TestWindowFleet::oneReadyHeadsetAmongOtherDevices()
{
    const QStringList devices{"S1=device=Quest_2=1-1.1", "P1=device=Pixel_7=1-1.2"};
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(fleetTrackingPlan(TrackingWords::Long, devices,
                                               devices + QStringList{"S9=device=Quest_3=1-1.3"}) +
                             fleetListingPlan(devices) + viewerOnPlan("S1") + viewerOnPlan("S9")));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_COMPARE_WITH_TIMEOUT(cells(dialog, "headsetRowState").value(1),
                              QString("Not a headset: left alone"), 30000);
    QVERIFY(wakeUpEnded(dialog));
    auto* question = dialog.findChild<RemovalQuestion*>();
    QSignalSpy withdrawn(question, &RemovalQuestion::withdrawn);

    dialog.findChild<QPushButton*>("uninstallPushButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(question->isAsking(), 30000);
    auto* label = question->findChild<QLabel*>("removalHeadsetLabel");
    QCOMPARE(label->text(), "Headset: " + isolated("Quest 2") + ", serial " + isolated("S1"));
    QVERIFY(folder.makeFile("drop"));
    QTRY_COMPARE_WITH_TIMEOUT(cells(dialog, "headsetRowName").size(), 3, 30000);
    QCoreApplication::processEvents();
    QVERIFY(question->isAsking());
    QCOMPARE(withdrawn.count(), 0);
    question->removeButton()->click();
    QVERIFY(flowEnded(dialog));
    QCOMPARE(cells(dialog, "headsetRowState").value(0), QString("Removed"));
    QCOMPARE(logTexts(&dialog).last(), QString("Package uninstalled successfully! The viewer's "
                                               "data on the headset was deleted with it."));
    for (const QStringList& run : folder.journal()) {
        QVERIFY2(run.value(1) != "P1" && run.value(1) != "S9", qPrintable(run.join(' ')));
    }
    QVERIFY(folder.makeFile("end"));
}

QTEST_MAIN(TestWindowFleet)
#include "test_window_fleet.moc"
