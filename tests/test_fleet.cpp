// Install and Uninstall on several headsets at once, through the installer as a front end holds
// it: runs side by side on one adb server, the limit of transfers at once, each headset's verdict
// and the summary, the names that begin each headset's lines, and Uninstall's one question.

#include "deliveredfolder.h"
#include "fleetrun.h"
#include "flowwords.h"
#include "headsetclaim.h"
#include "installer.h"
#include "logview.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

Q_DECLARE_METATYPE(LogLevel)
Q_DECLARE_METATYPE(PackageOperation)

using Runs = QList<QStringList>;

namespace {

const QString installing = "Installing package, please wait ...";
// The scripted adb answers nothing to the check after Success unless a plan says so.
const QString installed = "Package installed successfully! The headset did not say which version "
                          "it now lists; find it in the headset's library under Unknown Sources.";

// adb's listing of these devices, each "device" unless given as "SERIAL=STATE".
QString listingPlan(const QStringList& devices)
{
    QString plan = "run devices\nout=List of devices attached\\n";
    for (const QString& device : devices) {
        const QStringList parts = device.split('=');
        plan += parts.at(0) + "\\t" + parts.value(1, "device") + "\\n";
    }
    return plan + "\\n\n";
}

// A frame of adb's tracking, escaped for a plan.
QString trackingFrame(const QStringList& serials)
{
    QString payload;
    for (const QString& serial : serials) {
        payload += serial + "\t" + "device\n";
    }
    QString escaped = payload;
    escaped.replace('\t', "\\t").replace('\n', "\\n");
    return QString::number(payload.toUtf8().size(), 16).rightJustified(4, '0') + escaped;
}

// The tracking lists these devices; once the test makes the file "drop", it lists the rest.
[[maybe_unused]] QString trackingPlan(const QStringList& serials, const QStringList& after = {})
{
    return "run track-devices\nout=" + trackingFrame(serials) +
           "\nwait_for_file=drop\nlate_out=" + trackingFrame(after.isEmpty() ? serials : after) +
           "\nthen_wait_for_file=end\n";
}

// An install's own run that waits for a file of the test's before it answers Success.
QString installWaitsFor(const QString& serial, const QString& file)
{
    return "run -s " + serial + " install\nout=Success\\n\nwait_for_file=" + file + "\n";
}

[[maybe_unused]] QString viewerOn(const QString& serial)
{
    return "run -s " + serial +
           " shell pm list packages\nout=package:com.Vormix.VormixViewer\\n\n" + "run -s " +
           serial + " shell echo\\s$EXTERNAL_STORAGE\nout=/sdcard\\n\n";
}

bool makeFile(const DeliveredFolder& folder, const QString& name)
{
    QFile file(folder.root() + "/libexec/" + name);
    return file.open(QIODevice::WriteOnly);
}

// Where in the fake's events this run of a serial started or ended; -1 when it did not.
int eventAt(const Runs& events, const QString& what, const QString& serial, const QString& verb)
{
    for (int i = 0; i < events.size(); ++i) {
        if (events[i].mid(0, 4) == QStringList{what, "-s", serial, verb}) {
            return i;
        }
    }
    return -1;
}

// The serials of the runs that name one; a listing names none.
QStringList serialsNamed(const Runs& runs)
{
    QStringList serials;
    for (const QStringList& run : runs) {
        if (run.value(0) == "-s" && !serials.contains(run.value(1))) {
            serials << run.value(1);
        }
    }
    serials.sort();
    return serials;
}

// The installer with the test's limits and an ear on every signal of a run on several headsets.
struct Fleet
{
    explicit Fleet(const DeliveredFolder& folder, int transfersAtOnce = 4)
        : installer(folder.root()), lines(&installer, &Installer::logLine),
          busy(&installer, &Installer::busyChanged), finished(&installer, &Installer::finished),
          headsetFinished(&installer, &Installer::headsetFinished),
          started(&installer, &Installer::headsetTransferStarted),
          waiting(&installer, &Installer::headsetWaiting),
          questions(&installer, &Installer::removalQuestionSeveral),
          questionChanged(&installer, &Installer::removalQuestionChanged),
          withdrawn(&installer, &Installer::removalWithdrawn),
          singleQuestions(&installer, &Installer::removalQuestion)
    {
        Installer::Limits limits;
        limits.transfersAtOnce = transfersAtOnce;
        limits.headsetGoneGraceMs = 100;
        installer.setLimits(limits);
    }

    QStringList texts() const
    {
        QStringList result;
        for (const QList<QVariant>& line : lines) {
            result << withoutLayoutMarks(line.at(1).toString());
        }
        return result;
    }
    QStringList startedSerials() const
    {
        QStringList serials;
        for (const QList<QVariant>& start : started) {
            serials << start.at(1).toString();
        }
        return serials;
    }
    // The headset's outcome and word, as headsetFinished told them.
    QPair<int, QString> verdictOf(const QString& serial) const
    {
        for (const QList<QVariant>& verdict : headsetFinished) {
            if (verdict.at(1).toString() == serial) {
                return {int(verdict.at(2).value<FlowOutcome>()), verdict.at(3).toString()};
            }
        }
        return {-1, QString()};
    }
    bool waitForEnd() { return finished.size() == 1 || finished.wait(30000); }

    Installer installer;
    QSignalSpy lines;
    QSignalSpy busy;
    QSignalSpy finished;
    QSignalSpy headsetFinished;
    QSignalSpy started;
    QSignalSpy waiting;
    QSignalSpy questions;
    QSignalSpy questionChanged;
    QSignalSpy withdrawn;
    QSignalSpy singleQuestions;
};

} // namespace

class TestFleet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installsRunSideBySide();
    void transfersBeyondTheLimitWaitInOrder();
};

void TestFleet::initTestCase()
{
    qRegisterMetaType<LogLevel>("LogLevel");
    qRegisterMetaType<PackageOperation>("PackageOperation");
    qRegisterMetaType<FlowOutcome>("FlowOutcome");
}

// Two of three listed headsets chosen: both transfers run at once (the fake's events show each
// begun before either ended), every line of a headset's run begins with its name, the summary
// does not, and the third is never named.
void TestFleet::installsRunSideBySide()
{
    const QString a = "1WMHH812345601";
    const QString b = "2G0YC1ZF9B0702";
    const QString c = "3AAAA000000003";
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(listingPlan({a, b, c}) + installWaitsFor(a, "release") +
                             installWaitsFor(b, "release")));
    Fleet fleet(folder);

    QVERIFY(fleet.installer.startOn(PackageOperation::Install, {a, b}));
    QVERIFY(fleet.installer.isBusy());
    QVERIFY(!fleet.installer.start(PackageOperation::Install));
    QVERIFY(!fleet.installer.startOn(PackageOperation::Install, {a, b}));
    // Both adb runs are under way together; neither can end before the file is made.
    QTRY_VERIFY_WITH_TIMEOUT(eventAt(folder.events(), "start", a, "install") >= 0 &&
                                 eventAt(folder.events(), "start", b, "install") >= 0,
                             30000);
    QVERIFY(makeFile(folder, "release"));
    QVERIFY(fleet.waitForEnd());
    QCOMPARE(fleet.started.size(), 2);

    const Runs events = folder.events();
    const int lastStart =
        std::max(eventAt(events, "start", a, "install"), eventAt(events, "start", b, "install"));
    const int endA = eventAt(events, "end", a, "install");
    const int endB = eventAt(events, "end", b, "install");
    QVERIFY(endA > 0 && endB > 0);
    QVERIFY2(lastStart < std::min(endA, endB), "the transfers did not overlap");

    const QString nameA = "1WMH\u202601: ";
    const QString nameB = "2G0Y\u202602: ";
    QStringList linesOfA;
    QStringList linesOfB;
    const QStringList texts = fleet.texts();
    for (const QString& text : texts.mid(0, texts.size() - 1)) {
        QVERIFY2(text.startsWith(nameA) || text.startsWith(nameB), qPrintable(text));
        (text.startsWith(nameA) ? linesOfA : linesOfB) << text;
    }
    QCOMPARE(linesOfA, QStringList({nameA + installing, nameA + installed}));
    QCOMPARE(linesOfB, QStringList({nameB + installing, nameB + installed}));
    QCOMPARE(texts.last(), QString("Installed on 2 of 2 headsets."));
    QCOMPARE(fleet.lines.last().at(0).value<LogLevel>(), LogLevel::Success);

    QCOMPARE(fleet.finished.size(), 1);
    QCOMPARE(fleet.finished.first().at(1).toString(), QString());
    QCOMPARE(fleet.finished.first().at(2).value<FlowOutcome>(), FlowOutcome::Done);
    QCOMPARE(fleet.verdictOf(a), qMakePair(int(FlowOutcome::Done), QString()));
    QCOMPARE(fleet.verdictOf(b), qMakePair(int(FlowOutcome::Done), QString()));
    QCOMPARE(fleet.busy.size(), 2);
    QVERIFY(!fleet.installer.isBusy());
    QCOMPARE(fleet.installer.lastVerdicts().size(), 2);
    QCOMPARE(serialsNamed(folder.journal()), QStringList({a, b}));
    QCOMPARE(runWithoutHeadset(folder.journal()), QString());
}

// With two transfers at once and three headsets, the third waits, told so, and starts only once
// one of the two has ended.
void TestFleet::transfersBeyondTheLimitWaitInOrder()
{
    const QStringList serials{"S1", "S2", "S3"};
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(listingPlan(serials) + installWaitsFor("S1", "go-S1") +
                             installWaitsFor("S2", "go-S2") + installWaitsFor("S3", "go-S3")));
    Fleet fleet(folder, 2);

    QVERIFY(fleet.installer.startOn(PackageOperation::Install, serials));
    QTRY_COMPARE_WITH_TIMEOUT(fleet.started.size(), 2, 30000);
    const QString first = fleet.startedSerials().at(0);
    const QString second = fleet.startedSerials().at(1);
    QStringList rest = serials;
    rest.removeAll(first);
    rest.removeAll(second);
    const QString third = rest.value(0);
    const QList<QVariant> told{third, transferTurnLine(2)};
    QTRY_VERIFY_WITH_TIMEOUT(fleet.waiting.contains(told), 30000);
    QCOMPARE(eventAt(folder.events(), "start", third, "install"), -1);

    QVERIFY(makeFile(folder, "go-" + first));
    QTRY_COMPARE_WITH_TIMEOUT(fleet.started.size(), 3, 30000);
    QCOMPARE(fleet.startedSerials().at(2), third);
    // The program started it; the fake tells its start a moment later.
    QTRY_VERIFY_WITH_TIMEOUT(eventAt(folder.events(), "start", third, "install") >= 0, 30000);
    const Runs events = folder.events();
    QVERIFY(eventAt(events, "end", first, "install") >= 0);
    QVERIFY(eventAt(events, "end", first, "install") < eventAt(events, "start", third, "install"));
    QCOMPARE(eventAt(events, "end", second, "install"), -1);

    QVERIFY(makeFile(folder, "go-" + second));
    QVERIFY(makeFile(folder, "go-" + third));
    QVERIFY(fleet.waitForEnd());
    QCOMPARE(fleet.texts().last(), QString("Installed on 3 of 3 headsets."));
    QCOMPARE(fleet.finished.first().at(2).value<FlowOutcome>(), FlowOutcome::Done);
}

QTEST_GUILESS_MAIN(TestFleet)
#include "test_fleet.moc"
