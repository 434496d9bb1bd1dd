// Install and Uninstall on several headsets at once, through the installer as a front end holds
// it: runs side by side on one adb server, the limit of transfers at once, each headset's verdict
// and the summary, the names that begin each headset's lines, and Uninstall's one question.

#include "deliveredfolder.h"
#include "fleetplan.h"
#include "fleetrun.h"
#include "flowwords.h"
#include "headsetclaim.h"
#include "installer.h"
#include "logview.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

// The spies keep each signal's arguments as QVariant, and the test tables do the same with their
// columns. These types have to be declared before value<LogLevel>() or a column of verdicts can be
// compiled.
Q_DECLARE_METATYPE(LogLevel)
Q_DECLARE_METATYPE(PackageOperation)
Q_DECLARE_METATYPE(FleetVerdict)

using Runs = QList<QStringList>;

namespace {

// What a successful install says first. A run on one headset gives it as it stands; a run on
// several puts the headset's name before it.
const QString installing = "Installing package, please wait ...";
// The scripted adb answers nothing to the check after Success unless a plan says so.
const QString installed = "Package installed successfully! The headset did not say which version "
                          "it now lists; find it in the headset's library under Unknown Sources.";

// Each device "SERIAL[=STATE[=MODEL]]", "device" and no model unless written so.
struct Listed
{
    QString serial;
    QString state;
    // As adb writes it, with underscores; empty when none was given.
    QString model;
};
// Takes the short notation apart and fills in what is missing: "S1" becomes a ready device without
// a model, "S1=unauthorized" has its own state and no model, and "S1=device=Quest_2" has all
// three.
QList<Listed> listedAs(const QStringList& devices)
{
    QList<Listed> listed;
    for (const QString& device : devices) {
        const QStringList parts = device.split('=');
        listed.append({parts.at(0), parts.value(1, "device"), parts.value(2)});
    }
    return listed;
}

// adb's long listing, which gives the models, as the tracker asks for it.
QString longListingPlan(const QStringList& devices)
{
    // S1=device=Quest_2 becomes the listed line "S1 device product:p model:Quest_2
    // transport_id:1", with \s written for each space. The product is the same for phones and
    // headsets, so only the model can tell them apart.
    QString plan = "run devices -l\nout=List of devices attached\\n";
    for (const Listed& device : listedAs(devices)) {
        plan += device.serial + "\\s" + device.state +
                (device.model.isEmpty() ? QString() : "\\sproduct:p\\smodel:" + device.model) +
                "\\stransport_id:1\\n";
    }
    return plan + "\\n\n";
}

// The tracking and adb's listing of the same devices. A tracking that ended would be followed
// by a look for the server, and with none at the test's address the runs would be told that
// adb's server went away.
QString devicesPlan(const QStringList& devices)
{
    // This form is used where models do not matter: the tests built on it see headsets named by
    // their serial alone, as in "S2 (no space)".
    return fleetTrackingPlan(TrackingWords::Short, devices) + fleetListingPlan(devices);
}

// An install's own run that waits for a file of the test's before it answers Success.
QString installWaitsFor(const QString& serial, const QString& file)
{
    // Holds the transfer open until the test makes the file, so a test decides when it ends
    // instead of relying on timing.
    return "run -s " + serial + " install\nout=Success\\n\nwait_for_file=" + file + "\n";
}

// The installer lists these devices with the models given.
bool modelsKnown(const Installer& installer, const QStringList& devices)
{
    // Polled before a click, since a click chooses by model: until the models are known, a phone
    // beside the headsets cannot be told from them.
    const QList<HeadsetView> views = installer.headsets();
    const QList<Listed> listed = listedAs(devices);
    // Compared first, because the loop below uses one index for both lists.
    if (views.size() != listed.size()) {
        return false;
    }
    for (int i = 0; i < views.size(); ++i) {
        // The order has to agree too. The installer shows Quest_2 as "Quest 2", so the underscores
        // are replaced before comparing.
        if (views[i].serial != listed[i].serial ||
            views[i].model != QString(listed[i].model).replace('_', ' ')) {
            return false;
        }
    }
    return true;
}

// Where in the fake's events this run of a serial started or ended; -1 when it did not.
int eventAt(const Runs& events, const QString& what, const QString& serial, const QString& verb)
{
    // An event is the word start or end followed by adb's own arguments, such as "start -s S1
    // install". Only the first four words are compared, and the first match counts. Comparing two
    // of these indexes tells which happened first.
    for (int i = 0; i < events.size(); ++i) {
        if (events[i].mid(0, 4) == QStringList{what, "-s", serial, verb}) {
            return i;
        }
    }
    return -1;
}

// The installer with the test's limits and an ear on every signal of a run on several headsets.
struct Fleet
{
    // The spies are connected while the object is being built, so no signal of a later run is
    // missed. The default of 4 transfers is more than the three headsets that the largest run here
    // takes; the limit is felt only where a test passes a smaller one.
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
        // A short grace, so the tests that drop a headset are not held up before it counts as
        // gone.
        limits.headsetGoneGraceMs = 100;
        installer.setLimits(limits);
    }

    // The lines told so far, in order, without the marks that only serve their layout, so they can
    // be compared with plain text.
    QStringList texts() const
    {
        QStringList result;
        for (const QList<QVariant>& line : lines) {
            result << withoutLayoutMarks(line.at(1).toString());
        }
        return result;
    }
    // In the order in which the transfers began, which need not be the order in which the headsets
    // were chosen.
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
    // True at once when the run is already over, because wait() would only take a further signal.
    // A test that starts another run on the same Fleet has to clear "finished" first, or the end
    // of the earlier run is taken for the new one.
    bool waitForEnd() { return finished.size() == 1 || finished.wait(30000); }

    // Stands first because members are built in this order and destroyed in the reverse: the spies
    // need it when they connect, and are gone before it is.
    Installer installer;
    // The level is at 0 and the text at 1.
    QSignalSpy lines;
    // A complete run gives two signals, one as it begins and one as it ends.
    QSignalSpy busy;
    QSignalSpy finished;
    // The serial is at 1, the outcome at 2 and the word for the summary at 3. A run on one headset
    // does not send it.
    QSignalSpy headsetFinished;
    QSignalSpy started;
    // A headset's serial with the line that tells it to wait for its turn.
    QSignalSpy waiting;
    QSignalSpy questions;
    // Carries the serials that remain when some, but not all, of the headsets leave an open
    // question.
    QSignalSpy questionChanged;
    // Told instead of questionChanged when the last headset in the question has left.
    QSignalSpy withdrawn;
    // The question of a run on one headset; it has to stay silent when several are asked about.
    QSignalSpy singleQuestions;
};

} // namespace

// Each test writes its plan, starts a run through a Fleet and then compares three records: the
// signals the spies kept, the fake's events, which give the order of starts and ends, and the
// journal, which tells what was run on which serial. Where the order matters, transfers are held
// by files that the test makes at the right moment.
class TestFleet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installsRunSideBySide();
    void transfersBeyondTheLimitWaitInOrder();
    void headsetThatLeavesWhileWaitingEndsAtOnce();
    void oneSerialIsTheOneHeadsetsRun();
    void clickActsOnTheReadyHeadsets_data();
    void clickActsOnTheReadyHeadsets();
    void clickAfterFailuresTriesThoseAgain();
    void closeLeavesTheTransfersToFinish();
    void viewersAreAskedAfterTheRun();
    void whatOneRunSentIsKnownToTheNext();
    void oneHeadsetsEndStopsNoOther_data();
    void oneHeadsetsEndStopsNoOther();
    void uninstallAsksOnceForAll_data();
    void uninstallAsksOnceForAll();
    void summaryLine_data();
    void summaryLine();
    void clickChoice_data();
    void clickChoice();
};

// Qt Test calls this once, before the first test. The types have to be registered by name before
// the spies meet signals that carry them.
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
    // These serials are long enough to be shortened in the lines; the short ones in the other
    // tests are shown whole.
    const QString a = "1WMHH812345601";
    const QString b = "2G0YC1ZF9B0702";
    const QString c = "3AAAA000000003";
    DeliveredFolder folder;
    // Both installs wait for the same file, so making it once lets both go on.
    QVERIFY(folder.writePlan(devicesPlan({a, b, c}) + installWaitsFor(a, "release") +
                             installWaitsFor(b, "release")));
    Fleet fleet(folder);
    // Signals that only this test looks at, so they are not part of Fleet.
    QSignalSpy progress(&fleet.installer, &Installer::headsetProgress);
    QSignalSpy headsetLines(&fleet.installer, &Installer::headsetLogLine);
    QSignalSpy transferEnds(&fleet.installer, &Installer::headsetTransferFinished);

    QVERIFY(fleet.installer.startOn(PackageOperation::Install, {a, b}));
    QVERIFY(fleet.installer.isBusy());
    // While a run is under way a further start is refused in either form and leaves the first run
    // as it is.
    QVERIFY(!fleet.installer.start(PackageOperation::Install));
    QVERIFY(!fleet.installer.startOn(PackageOperation::Install, {a, b}));
    // Both adb runs are under way together; neither can end before the file is made.
    QTRY_VERIFY_WITH_TIMEOUT(eventAt(folder.events(), "start", a, "install") >= 0 &&
                                 eventAt(folder.events(), "start", b, "install") >= 0,
                             30000);
    QVERIFY(folder.makeFile("release"));
    QVERIFY(fleet.waitForEnd());
    QCOMPARE(fleet.started.size(), 2);

    const Runs events = folder.events();
    // The later of the two starts. If it comes before the earlier of the two ends, there was a
    // time when both transfers were running.
    const int lastStart =
        std::max(eventAt(events, "start", a, "install"), eventAt(events, "start", b, "install"));
    const int endA = eventAt(events, "end", a, "install");
    const int endB = eventAt(events, "end", b, "install");
    // An end is never the first event, as its start comes before it; -1 would mean that it is
    // missing.
    QVERIFY(endA > 0 && endB > 0);
    QVERIFY2(lastStart < std::min(endA, endB), "the transfers did not overlap");

    // A long serial is shown by its first four and last two characters: 1WMHH812345601 becomes
    // 1WMH…01.
    const QString nameA = "1WMH\u202601: ";
    const QString nameB = "2G0Y\u202602: ";
    QStringList linesOfA;
    QStringList linesOfB;
    const QStringList texts = fleet.texts();
    // Every line but the last has to carry one of the two names; the last is the summary, which
    // belongs to no headset.
    for (const QString& text : texts.mid(0, texts.size() - 1)) {
        QVERIFY2(text.startsWith(nameA) || text.startsWith(nameB), qPrintable(text));
        (text.startsWith(nameA) ? linesOfA : linesOfB) << text;
    }
    // The order is checked within each headset only, since the lines of the two may come mixed in
    // any way.
    QCOMPARE(linesOfA, QStringList({nameA + installing, nameA + installed}));
    QCOMPARE(linesOfB, QStringList({nameB + installing, nameB + installed}));
    QCOMPARE(texts.last(), QString("Installed on 2 of 2 headsets."));
    // The same lines, each with its serial.
    QCOMPARE(headsetLines.size(), texts.size() - 1);
    // The two signals have to come in step, so the same index gives the same line. The texts are
    // compared as sent, with their layout marks; the name at the start of the cleaned text says
    // which serial is expected.
    for (int i = 0; i < headsetLines.size(); ++i) {
        QCOMPARE(headsetLines[i].at(2).toString(), fleet.lines[i].at(1).toString());
        QCOMPARE(headsetLines[i].at(0).toString(), texts[i].startsWith(nameA) ? a : b);
    }
    QCOMPARE(fleet.lines.last().at(0).value<LogLevel>(), LogLevel::Success);

    QCOMPARE(fleet.finished.size(), 1);
    // No single serial stands for a run on several headsets, so this is empty; compare
    // oneSerialIsTheOneHeadsetsRun, where it is S1.
    QCOMPARE(fleet.finished.first().at(1).toString(), QString());
    QCOMPARE(fleet.finished.first().at(2).value<FlowOutcome>(), FlowOutcome::Done);
    QCOMPARE(fleet.verdictOf(a), qMakePair(int(FlowOutcome::Done), QString()));
    QCOMPARE(fleet.verdictOf(b), qMakePair(int(FlowOutcome::Done), QString()));
    // Busy once and idle once for the whole run, not for each headset.
    QCOMPARE(fleet.busy.size(), 2);
    QVERIFY(!fleet.installer.isBusy());
    QCOMPARE(fleet.installer.lastVerdicts().size(), 2);
    // Each transfer's progress and end under its own serial.
    QStringList sampled;
    for (const QList<QVariant>& sample : progress) {
        // The total given with each sample is the size of the package file.
        QCOMPARE(sample.at(2).toLongLong(), QFileInfo(folder.apkFile()).size());
        sampled << sample.at(0).toString();
    }
    // Samples of the two transfers come mixed and many times over; what counts is that both
    // serials occur and no other does.
    sampled.removeDuplicates();
    sampled.sort();
    QCOMPARE(sampled, QStringList({a, b}));
    QCOMPARE(transferEnds.size(), 2);
    QVERIFY(transferEnds.contains({a}) && transferEnds.contains({b}));
    QCOMPARE(serialsNamed(folder.journal()), QStringList({a, b}));
    QCOMPARE(runWithoutHeadset(folder.journal()), QString());
}

// With two transfers at once and three headsets, the third waits, told so, and starts only once
// one of the two has ended.
void TestFleet::transfersBeyondTheLimitWaitInOrder()
{
    const QStringList serials{"S1", "S2", "S3"};
    DeliveredFolder folder;
    // Each install has a file of its own, so the test can end one transfer and keep the others
    // running.
    QVERIFY(folder.writePlan(devicesPlan(serials) + installWaitsFor("S1", "go-S1") +
                             installWaitsFor("S2", "go-S2") + installWaitsFor("S3", "go-S3")));
    Fleet fleet(folder, 2);

    QVERIFY(fleet.installer.startOn(PackageOperation::Install, serials));
    // Which two come first depends on which flows reach their transfer sooner, so the test reads
    // the order from the signals and finds the third by taking those two away.
    QTRY_COMPARE_WITH_TIMEOUT(fleet.started.size(), 2, 30000);
    const QString first = fleet.startedSerials().at(0);
    const QString second = fleet.startedSerials().at(1);
    QStringList rest = serials;
    rest.removeAll(first);
    rest.removeAll(second);
    const QString third = rest.value(0);
    // The line is made for the limit, 2, so it tells the headset how many transfers may run at
    // once.
    const QList<QVariant> told{third, transferTurnLine(2)};
    QTRY_VERIFY_WITH_TIMEOUT(fleet.waiting.contains(told), 30000);
    // No install has been started for the waiting headset, in the fake's own record.
    QCOMPARE(eventAt(folder.events(), "start", third, "install"), -1);

    // Ends only the first transfer; the second still holds its place, so the place the third gets
    // can only be the first one's.
    QVERIFY(folder.makeFile("go-" + first));
    QTRY_COMPARE_WITH_TIMEOUT(fleet.started.size(), 3, 30000);
    QCOMPARE(fleet.startedSerials().at(2), third);
    // The program started it; the fake tells its start a moment later.
    QTRY_VERIFY_WITH_TIMEOUT(eventAt(folder.events(), "start", third, "install") >= 0, 30000);
    const Runs events = folder.events();
    QVERIFY(eventAt(events, "end", first, "install") >= 0);
    QVERIFY(eventAt(events, "end", first, "install") < eventAt(events, "start", third, "install"));
    // The second was still running when the third began: one end was enough.
    QCOMPARE(eventAt(events, "end", second, "install"), -1);

    QVERIFY(folder.makeFile("go-" + second));
    QVERIFY(folder.makeFile("go-" + third));
    QVERIFY(fleet.waitForEnd());
    QCOMPARE(fleet.texts().last(), QString("Installed on 3 of 3 headsets."));
    QCOMPARE(fleet.finished.first().at(2).value<FlowOutcome>(), FlowOutcome::Done);
}

// A headset unplugged while it waits for its turn ends then, told so, while the transfer ahead
// of it still runs; no install is started for it.
void TestFleet::headsetThatLeavesWhileWaitingEndsAtOnce()
{
    DeliveredFolder folder;
    // S2's first question is held by the file "ask-S2", so S1 is certain to get the only place.
    // Without it either headset could be the one that waits. Once "drop" exists, the tracking
    // lists S1 alone.
    QVERIFY(folder.writePlan(fleetTrackingPlan(TrackingWords::Short, {"S1", "S2"}, {"S1"}) +
                             fleetListingPlan({"S1", "S2"}) + installWaitsFor("S1", "go-S1") +
                             "run -s S2 shell dumpsys package\nwait_for_file=ask-S2\n"));
    Fleet fleet(folder, 1);
    fleet.installer.begin();
    // Both have to be seen as listed before the run, so that S2's later absence is noticed as a
    // departure.
    QTRY_COMPARE_WITH_TIMEOUT(fleet.installer.headsets().size(), 2, 30000);

    QVERIFY(fleet.installer.startOn(PackageOperation::Install, {"S1", "S2"}));
    QVERIFY(fleet.started.wait(30000));
    QCOMPARE(fleet.startedSerials(), QStringList{"S1"});
    // Lets S2 go on to the point where it needs a place and finds it taken by S1.
    QVERIFY(folder.makeFile("ask-S2"));
    const QList<QVariant> told{"S2", transferTurnLine(1)};
    QTRY_VERIFY_WITH_TIMEOUT(fleet.waiting.contains(told), 30000);
    QVERIFY(folder.makeFile("drop"));
    QTRY_COMPARE_WITH_TIMEOUT(fleet.headsetFinished.size(), 1, 30000);
    // The outcome is NoReadyHeadset because nothing had been sent yet. A headset that leaves
    // during its transfer ends as Failed, with the same word, in oneHeadsetsEndStopsNoOther.
    QCOMPARE(fleet.verdictOf("S2"),
             qMakePair(int(FlowOutcome::NoReadyHeadset), QString("unplugged")));
    // S1's install is still held, so S2's verdict did not wait for the transfer ahead of it.
    QCOMPARE(eventAt(folder.events(), "end", "S1", "install"), -1);
    QVERIFY(fleet.texts().contains("S2: " + headsetAwayLine(PackageOperation::Install, false)));

    QVERIFY(folder.makeFile("go-S1"));
    QVERIFY(fleet.waitForEnd());
    QCOMPARE(fleet.texts().last(),
             QString("Installed on 1 of 2 headsets. Not installed: S2 (unplugged)."));
    QCOMPARE(eventAt(folder.events(), "start", "S2", "install"), -1);
}

// One serial given: the flow as for one headset, its lines without a name, no summary.
void TestFleet::oneSerialIsTheOneHeadsetsRun()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(devicesPlan({"S1", "S2"})));
    Fleet fleet(folder);
    QSignalSpy single(&fleet.installer, &Installer::transferStarted);

    // The same serial twice counts once, so this is a run on one headset and not on two.
    QVERIFY(fleet.installer.startOn(PackageOperation::Install, {"S1", "S1"}));
    QVERIFY(fleet.waitForEnd());
    QCOMPARE(fleet.texts(), QStringList({installing, installed}));
    QCOMPARE(fleet.finished.first().at(1).toString(), QString("S1"));
    QCOMPARE(single.size(), 1);
    // A run on one headset tells its transfer through transferStarted; the signals made for
    // several stay silent.
    QVERIFY(fleet.started.isEmpty());
    QVERIFY(fleet.headsetFinished.isEmpty());
    // An empty list starts nothing and is answered with false.
    QVERIFY(!fleet.installer.startOn(PackageOperation::Install, {}));
    QCOMPARE(serialsNamed(folder.journal()), QStringList{"S1"});
}

void TestFleet::clickActsOnTheReadyHeadsets_data()
{
    QTest::addColumn<QStringList>("listed"); // as the tracking lists them
    QTest::addColumn<QStringList>("lines");
    // Empty where the click must start nothing.
    QTest::addColumn<QStringList>("named"); // by the runs

    // A single listed device is taken for the headset, so even a phone's model does not keep it
    // out.
    QTest::newRow("one device, whatever its model")
        << QStringList{"S1=device=Pixel_7"} << QStringList{installing, installed}
        << QStringList{"S1"};
    QTest::newRow("three headsets")
        << QStringList{"S1=device=Quest_2", "S2=device=Quest_2", "S3=device=Quest_2"}
        << QStringList{"Installed on 3 of 3 headsets."} << QStringList{"S1", "S2", "S3"};
    QTest::newRow("a phone beside two headsets")
        << QStringList{"S1=device=Quest_2", "P1=device=Pixel_7", "S3=device=Quest_2"}
        << QStringList{"Installed on 2 of 2 headsets."} << QStringList{"S1", "S3"};
    // Several devices are listed but only one is a ready headset, so the run has the form for one:
    // plain lines and no summary.
    QTest::newRow("one ready headset among several devices")
        << QStringList{"S1=device=Quest_2", "P1=device=Pixel_7", "S3=unauthorized"}
        << QStringList{installing, installed} << QStringList{"S1"};
    // The click still says why nothing happened, by one line, though no run begins.
    QTest::newRow("none ready") << QStringList{"S1=unauthorized", "S2=offline"}
                                << QStringList{noReadyHeadsetsLine(PackageOperation::Install)}
                                << QStringList();
}

// The window's click: one device is the one headset's run; with several, every ready headset
// and no other device.
void TestFleet::clickActsOnTheReadyHeadsets()
{
    QFETCH(QStringList, listed);
    QStringList serials;
    for (const QString& device : listed) {
        serials << device.section('=', 0, 0);
    }
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(fleetTrackingPlan(TrackingWords::Short, listed) +
                             longListingPlan(listed) + fleetListingPlan(serials)));
    Fleet fleet(folder);
    fleet.installer.begin();
    // Clicking before the models have arrived could leave out headsets that are not yet known as
    // such.
    QTRY_VERIFY_WITH_TIMEOUT(modelsKnown(fleet.installer, listed), 30000);

    QFETCH(QStringList, named);
    // The return value says whether a run began. With none begun no end would come, so the wait
    // below is skipped.
    QCOMPARE(fleet.installer.startClick(PackageOperation::Install), !named.isEmpty());
    if (!named.isEmpty()) {
        QVERIFY(fleet.waitForEnd());
    }
    QFETCH(QStringList, lines);
    const QStringList texts = fleet.texts();
    // For several headsets only the last line, the summary, is compared; for one headset or none,
    // every line.
    QCOMPARE(named.size() > 1 ? QStringList(texts.mid(texts.size() - 1)) : texts, lines);
    QCOMPARE(serialsNamed(folder.journal()), named);
}

// After a summary with failures the next click works on the failed ones, and says so; the one
// after it on every ready headset again.
void TestFleet::clickAfterFailuresTriesThoseAgain()
{
    const QStringList listed{"S1=device=Quest_2", "S2=device=Quest_2", "S3=device=Quest_2"};
    // times=1 makes the refusal hold for one install on each of the two headsets, so the second
    // try can succeed.
    const QString full = "out=Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\\n\nexit=1\ntimes=1\n";
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(fleetTrackingPlan(TrackingWords::Short, listed) +
                             longListingPlan(listed) + fleetListingPlan({"S1", "S2", "S3"}) +
                             "run -s S2 install\n" + full + "run -s S3 install\n" + full));
    Fleet fleet(folder);
    fleet.installer.begin();
    QTRY_VERIFY_WITH_TIMEOUT(modelsKnown(fleet.installer, listed), 30000);
    QCOMPARE(fleet.installer.readyHeadsets(), QStringList({"S1", "S2", "S3"}));

    QVERIFY(fleet.installer.startClick(PackageOperation::Install));
    QVERIFY(fleet.waitForEnd());
    // With the models known, a headset is named by model and serial, in the summary as in its own
    // lines.
    QCOMPARE(fleet.texts().last(), QString("Installed on 1 of 3 headsets. Not installed: Quest 2 "
                                           "S2 (no space), Quest 2 S3 (no space)."));
    QVERIFY(fleet.texts().contains("Quest 2 S2: " + installing));

    // Marks where the journal stands, so that only the runs of the next click are looked at.
    int runsBefore = folder.journal().size();
    // Clearing both makes the first line and the end belong to the new run; without it waitForEnd
    // would see the earlier end and return at once.
    fleet.lines.clear();
    fleet.finished.clear();
    QVERIFY(fleet.installer.startClick(PackageOperation::Install));
    QVERIFY(fleet.waitForEnd());
    QCOMPARE(fleet.texts().first(), QString("Trying again on the 2 headsets that failed."));
    QCOMPARE(fleet.texts().last(), QString("Installed on 2 of 2 headsets."));
    // S1 had succeeded and is not touched by the second try.
    QCOMPARE(serialsNamed(folder.journal().mid(runsBefore)), QStringList({"S2", "S3"}));

    runsBefore = folder.journal().size();
    fleet.lines.clear();
    fleet.finished.clear();
    // The last summary had no failure in it, so there is nothing left to try again and every ready
    // headset is taken.
    QVERIFY(fleet.installer.startClick(PackageOperation::Install));
    QVERIFY(fleet.waitForEnd());
    QCOMPARE(fleet.texts().last(), QString("Installed on 3 of 3 headsets."));
    QCOMPARE(serialsNamed(folder.journal().mid(runsBefore)), QStringList({"S1", "S2", "S3"}));
}

// Close during the transfers: as for one headset, adb's installs go on to their end, and
// nothing more is told.
void TestFleet::closeLeavesTheTransfersToFinish()
{
    DeliveredFolder folder;
    // One file holds both installs, so both are certain to be under way when the installer is
    // closed.
    QVERIFY(folder.writePlan(devicesPlan({"S1", "S2"}) + installWaitsFor("S1", "release") +
                             installWaitsFor("S2", "release")));
    Fleet fleet(folder);
    QVERIFY(fleet.installer.startOn(PackageOperation::Install, {"S1", "S2"}));
    QTRY_VERIFY_WITH_TIMEOUT(eventAt(folder.events(), "start", "S1", "install") >= 0 &&
                                 eventAt(folder.events(), "start", "S2", "install") >= 0,
                             30000);
    // Taken while both run, to follow the two processes after the installer has let go of them.
    const QList<qint64> pids = folder.pids();

    fleet.installer.close();
    QVERIFY(!fleet.installer.isBusy());
    // Closing ends the busy state at once and says so, without waiting for adb.
    QCOMPARE(fleet.busy.size(), 2);
    // A closed installer takes no new run.
    QVERIFY(!fleet.installer.startOn(PackageOperation::Install, {"S1", "S2"}));
    // Both processes outlived close(): they were neither ended nor waited for.
    QCOMPARE(std::count_if(pids.cbegin(), pids.cend(), processIsAlive), 2);
    QVERIFY(folder.makeFile("release"));
    QTRY_COMPARE_WITH_TIMEOUT(std::count_if(pids.cbegin(), pids.cend(), processIsAlive), 0L, 30000);
    // Gives the installer the chance to handle the two ends, so the empty spies below show that it
    // keeps silent and not merely that the news had not arrived.
    QCoreApplication::processEvents();
    QVERIFY(fleet.finished.isEmpty());
    QVERIFY(fleet.headsetFinished.isEmpty());
}

// A viewer asked for during the run is asked once the run is over, with every headset's of the
// run after it, for the rows.
void TestFleet::viewersAreAskedAfterTheRun()
{
    DeliveredFolder folder;
    // S3 is listed but takes no part in the run; it is there to be asked about in the middle of
    // it.
    QVERIFY(folder.writePlan(devicesPlan({"S1", "S2", "S3"}) + installWaitsFor("S1", "release") +
                             installWaitsFor("S2", "release")));
    Fleet fleet(folder);
    QSignalSpy answered(&fleet.installer, &Installer::viewerAnswered);
    QVERIFY(fleet.installer.startOn(PackageOperation::Install, {"S1", "S2"}));
    QTRY_COMPARE_WITH_TIMEOUT(fleet.started.size(), 2, 30000);
    // Comes while both transfers are held. The question is kept for later, so that it does not run
    // beside them.
    fleet.installer.askViewer("S3");
    QVERIFY(folder.makeFile("release"));
    QVERIFY(fleet.waitForEnd());

    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 3, 30000);
    QStringList asked;
    for (const QList<QVariant>& answer : answered) {
        asked << answer.at(0).toString();
    }
    // The one that was put off comes first, then the headsets of the run in their order.
    QCOMPARE(asked, QStringList({"S3", "S1", "S2"}));
    const Runs events = folder.events();
    const int lastEnd =
        std::max(eventAt(events, "end", "S1", "install"), eventAt(events, "end", "S2", "install"));
    // Its question to S3 began only after the later of the two installs had ended.
    QVERIFY(lastEnd < eventAt(events, "start", "S3", "shell"));
}

// Each headset's runner is made for its run; what the headsets hold is the installer's, so the
// next click, on one headset or on several, knows the files sent and asks no digest.
void TestFleet::whatOneRunSentIsKnownToTheNext()
{
    QString plan = devicesPlan({"S1", "S2"});
    for (const QString& serial : {QString("S1"), QString("S2")}) {
        const QString shell = "run -s " + serial + " shell ";
        // Nothing there at the first questions; the package sent, of code 1, from then on.
        plan += shell +
                "dumpsys\nout=Dexopt state:\\n  Unable to find package: "
                "com.Vormix.VormixViewer\\n\ntimes=1\n" +
                shell +
                "dumpsys\nout=Packages:\\n  Package [com.Vormix.VormixViewer] (2d5a1c7):\\n"
                "    versionCode=1 minSdk=23 targetSdk=29\\n    versionName=1.0\\n"
                "    lastUpdateTime=2026-12-21 17:40:12\\n\n" +
                shell + "pm path\nout=package:/data/app/com.Vormix.VormixViewer-1/base.apk\\n\n";
    }
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(plan));
    Fleet fleet(folder);
    const QString held = "The headset already holds this very package (Vormix VR Viewer 1.0 "
                         "(version code 1)), so nothing was sent.";
    // Counts the runs that ask for a digest. The words are joined because the command may stand
    // anywhere among them; a run counts once however often the word occurs.
    auto digests = [](const Runs& runs) {
        int count = 0;
        for (const QStringList& run : runs) {
            count += run.join(' ').contains("sha256sum") ? 1 : 0;
        }
        return count;
    };

    QVERIFY(fleet.installer.startOn(PackageOperation::Install, {"S1", "S2"}));
    QVERIFY(fleet.waitForEnd());
    // Both headsets got the package in the first run; this is what the later runs have to
    // remember.
    QCOMPARE(serialsNamed(folder.journal(), "install"), QStringList({"S1", "S2"}));

    // First S1 alone and then both, so what was learnt on several headsets has to serve a run on
    // one and a further run on several.
    for (const QStringList& serials : {QStringList{"S1"}, QStringList{"S1", "S2"}}) {
        const int runsBefore = folder.journal().size();
        fleet.lines.clear();
        fleet.finished.clear();
        QVERIFY(fleet.installer.startOn(PackageOperation::Install, serials));
        QVERIFY(fleet.waitForEnd());
        const Runs runs = folder.journal().mid(runsBefore);
        // Neither a digest nor an install: the package is recognised from what the installer
        // itself remembers of sending it, together with the headset's listing.
        QCOMPARE(digests(runs), 0);
        QCOMPARE(serialsNamed(runs, "install"), QStringList());
        // One such line for each headset. filter() looks for the text anywhere in a line, so it
        // fits with a name before it, on several, and without one.
        QCOMPARE(fleet.texts().filter(held).size(), serials.size());
    }
}

void TestFleet::oneHeadsetsEndStopsNoOther_data()
{
    QTest::addColumn<QString>("plan");
    // The test's own doing to S2: "claim" takes its claim as another copy would; "unplug" drops
    // it from the tracking once its transfer runs.
    QTest::addColumn<QString>("doing");
    // S1 and S3 are expected to be done in every row, so only S2's outcome needs a column.
    QTest::addColumn<int>("outcome"); // S2's
    QTest::addColumn<QString>("word");
    QTest::addColumn<Runs>("runsOnS2"); // the first words of each

    const QStringList all{"S1", "S2", "S3"};
    // The questions put to the headset and then the install, with nothing after the failed
    // transfer.
    const Runs transfer{{"-s", "S2", "shell"}, {"-s", "S2", "install"}};
    const int failed = int(FlowOutcome::Failed);
    QTest::newRow("refused by the headset")
        << devicesPlan(all) +
               "run -s S2 install\nout=Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\\n\nexit=1\n"
        << "" << failed << "no space" << transfer;
    // A headset that is not ready is not asked anything, so the journal has no run for it.
    QTest::newRow("listed, not ready") << devicesPlan({"S1", "S2=unauthorized", "S3"}) << ""
                                       << int(FlowOutcome::NoReadyHeadset) << "not ready" << Runs{};
    // The claim is tried before the first run on the headset, so here too the journal stays empty
    // for S2.
    QTest::newRow("another copy works on it")
        << devicesPlan(all) << "claim" << int(FlowOutcome::HeadsetBusy) << "busy in another copy"
        << Runs{};
    // The file "never" is not made by the test, so S2's install cannot succeed before the tracking
    // loses the headset.
    QTest::newRow("unplugged during its transfer")
        << fleetTrackingPlan(TrackingWords::Short, all, {"S1", "S3"}) + fleetListingPlan(all) +
               installWaitsFor("S2", "never")
        << "unplug" << failed << "unplugged" << transfer;
}

// A headset that fails, is busy elsewhere or leaves has its own verdict; the others go on to
// theirs, and the summary names the one in its word.
void TestFleet::oneHeadsetsEndStopsNoOther()
{
    QFETCH(QString, plan);
    QFETCH(QString, doing);
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(plan));
    Fleet fleet(folder);
    // Lives to the end of the test, so S2 stays claimed for the whole run.
    HeadsetClaim other;
    if (doing == "claim") {
        QVERIFY(other.take("S2"));
    }
    // The tracking has to have shown all three first; only then can S2 be missed when it is
    // dropped.
    if (doing == "unplug") {
        fleet.installer.begin();
        QTRY_COMPARE_WITH_TIMEOUT(fleet.installer.headsets().size(), 3, 30000);
        // Makes the file at the very moment S2's transfer is told, so the headset leaves in its
        // transfer and not before it. Other serials pass without effect.
        QObject::connect(&fleet.installer, &Installer::headsetTransferStarted, &fleet.installer,
                         [&folder](PackageOperation, const QString& serial) {
                             if (serial == "S2") {
                                 QVERIFY(folder.makeFile("drop"));
                             }
                         });
    }

    QVERIFY(fleet.installer.startOn(PackageOperation::Install, {"S1", "S2", "S3"}));
    QVERIFY(fleet.waitForEnd());

    QFETCH(int, outcome);
    QFETCH(QString, word);
    QCOMPARE(fleet.verdictOf("S1"), qMakePair(int(FlowOutcome::Done), QString()));
    QCOMPARE(fleet.verdictOf("S2"), qMakePair(outcome, word));
    QCOMPARE(fleet.verdictOf("S3"), qMakePair(int(FlowOutcome::Done), QString()));
    QCOMPARE(fleet.texts().last(),
             "Installed on 2 of 3 headsets. Not installed: S2 (" + word + ").");
    // One failure makes the summary an error and the whole run Failed, even though two of the
    // three headsets succeeded.
    QCOMPARE(fleet.lines.last().at(0).value<LogLevel>(), LogLevel::Error);
    QCOMPARE(fleet.finished.first().at(2).value<FlowOutcome>(), FlowOutcome::Failed);
    // The pattern is tied to the start of the line, as the summary names S2 too and would
    // otherwise count as a line of its own.
    const QStringList ofS2 = fleet.texts().filter(QRegularExpression("^S2: "));
    QVERIFY(!ofS2.isEmpty());
    // The verdicts keep the order in which the headsets were chosen, so S2 is at 1.
    QCOMPARE(fleet.installer.lastVerdicts().value(1).word, word);

    QFETCH(Runs, runsOnS2);
    Runs onS2;
    for (const QStringList& run : folder.journal()) {
        if (run.mid(0, 2) == QStringList{"-s", "S2"}) {
            onS2 << run.mid(0, 3);
        }
    }
    // Compared in the journal's order: the question comes before the install.
    QCOMPARE(onS2, runsOnS2);
}

void TestFleet::uninstallAsksOnceForAll_data()
{
    // A chosen headset missing here is S2 in one row. It is left out of the question and named in
    // a sentence of its own in the summary.
    QTest::addColumn<QStringList>("holding"); // the chosen headsets that hold the viewer
    // Dropped from the tracking after the question was told and before the answer is given.
    QTest::addColumn<QStringList>("leaving"); // those that leave while the question is open
    QTest::addColumn<bool>("removeIt");
    QTest::addColumn<QStringList>("asked");
    // Used twice: for the headsets whose viewer was uninstalled and for those whose files were
    // deleted, which have to be the same.
    QTest::addColumn<QStringList>("removedFrom");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("summary");

    const QStringList three{"S1", "S2", "S3"};
    const int failed = int(FlowOutcome::Failed);
    QTest::newRow("answered Remove") << three << QStringList() << true << three << three
                                     << int(FlowOutcome::Done) << "Removed from 3 of 3 headsets.";
    // Cancelling is an outcome of its own and not a failure, but each headset still appears in the
    // summary with that word.
    QTest::newRow("answered Cancel")
        << three << QStringList() << false << three << QStringList() << int(FlowOutcome::Cancelled)
        << "Removed from 0 of 3 headsets. Not removed: S1 (cancelled), S2 (cancelled), S3 "
           "(cancelled).";
    // Having nothing to remove is no failure: the outcome stays Done, though the count is 2 of 3.
    QTest::newRow("one without the viewer")
        << QStringList{"S1", "S3"} << QStringList() << true << QStringList{"S1", "S3"}
        << QStringList{"S1", "S3"} << int(FlowOutcome::Done)
        << "Removed from 2 of 3 headsets. No viewer to remove on S2.";
    // The question first named all three. The two that stayed lose the viewer, and the departure
    // alone makes the run Failed.
    QTest::newRow("one leaves while it is open")
        << three << QStringList{"S2"} << true << three << QStringList{"S1", "S3"} << failed
        << "Removed from 2 of 3 headsets. Not removed: S2 (unplugged).";
    // The question is withdrawn, so the late answer Remove has nothing left to act on.
    QTest::newRow("all leave while it is open")
        << three << three << true << three << QStringList() << failed
        << "Removed from 0 of 3 headsets. Not removed: S1 (unplugged), S2 (unplugged), S3 "
           "(unplugged).";
}

// One question for every chosen headset that holds the viewer, once each has reached it; the
// answer removes from those still there and from no other, a fourth listed headset included.
void TestFleet::uninstallAsksOnceForAll()
{
    QFETCH(QStringList, holding);
    QFETCH(QStringList, leaving);
    const QStringList listed{"S1", "S2", "S3", "S4"};
    QStringList staying = listed;
    for (const QString& serial : leaving) {
        staying.removeAll(serial);
    }
    // S4 holds the viewer as well but is not chosen. A removal that went by the listing instead of
    // the choice would show up there.
    QString plan = fleetTrackingPlan(TrackingWords::Short, listed, staying) +
                   fleetListingPlan(listed) + viewerOnPlan("S4");
    for (const QString& serial : holding) {
        plan += viewerOnPlan(serial);
    }
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(plan));
    Fleet fleet(folder);
    fleet.installer.begin();
    QTRY_COMPARE_WITH_TIMEOUT(fleet.installer.headsets().size(), 4, 30000);

    QVERIFY(fleet.installer.startOn(PackageOperation::Uninstall, {"S1", "S2", "S3"}));
    QVERIFY(fleet.questions.wait(30000));
    QTEST(fleet.questions.first().at(0).toStringList(), "asked");
    // One question for all of them, and not the one meant for a single headset besides.
    QVERIFY(fleet.singleQuestions.isEmpty());
    if (!leaving.isEmpty()) {
        // Made only once the question is open; a headset that left sooner would not have been
        // named in it.
        QVERIFY(folder.makeFile("drop"));
        // With all three gone the question is withdrawn; with some left it is changed to those.
        // Each case is told by its own signal, and the wait has to be on the right one.
        QSignalSpy& told = leaving.size() == 3 ? fleet.withdrawn : fleet.questionChanged;
        QVERIFY(told.wait(30000));
        if (leaving.size() < 3) {
            // The fixed list fits because the only row in which some leave and some stay drops S2.
            QCOMPARE(fleet.questionChanged.first().at(0).toStringList(), QStringList({"S1", "S3"}));
        }
    }
    QFETCH(bool, removeIt);
    // Given in every row, also after the question was withdrawn, where it must do no harm.
    fleet.installer.answerRemoval(removeIt);
    QVERIFY(fleet.waitForEnd());

    // The change of the question was not told as a second question.
    QCOMPARE(fleet.questions.size(), 1);
    QTEST(int(fleet.finished.first().at(2).value<FlowOutcome>()), "outcome");
    QTEST(fleet.texts().last(), "summary");
    QStringList removedFrom;
    QStringList cleanedOn;
    for (const QStringList& run : folder.journal()) {
        // The words of a run are -s, the serial and the verb, so the verb is at 2. value() gives
        // an empty string for a shorter run.
        if (run.value(2) == "uninstall") {
            removedFrom << run.value(1);
        }
        if (run.mid(2, 2) == QStringList{"shell", "rm"}) {
            cleanedOn << run.value(1);
        }
    }
    // The headsets are worked on side by side, so the journal's order is not fixed.
    removedFrom.sort();
    cleanedOn.sort();
    QTEST(removedFrom, "removedFrom");
    QTEST(cleanedOn, "removedFrom");
    QVERIFY(!serialsNamed(folder.journal()).contains("S4"));
}

void TestFleet::summaryLine_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QList<FleetVerdict>>("verdicts");
    QTest::addColumn<QString>("line");

    const int install = int(PackageOperation::Install);
    // Each verdict is written as serial, model, outcome and word; an empty word leaves it to the
    // outcome to supply one.
    const FleetVerdict done{"1WMHH812345601", "Quest 3", FlowOutcome::Done, {}};
    const FleetVerdict full{"2G0YC1ZF9B0788", "Quest 3", FlowOutcome::Failed, "no space"};
    const FleetVerdict gone{"1WMHH8123457C", "Quest 2", FlowOutcome::Failed, "unplugged"};
    const FleetVerdict noModel{"S2", "", FlowOutcome::NoReadyHeadset, {}};
    QTest::newRow("all installed") << install << QList<FleetVerdict>{done, done, done, done}
                                   << "Installed on 4 of 4 headsets.";
    // The failures are named in the order of the list and not sorted, each with model and
    // shortened serial: 2G0YC1ZF9B0788 becomes 2G0Y…88.
    QTest::newRow("two failures, in the headsets' order")
        << install << QList<FleetVerdict>{done, full, done, gone}
        << "Installed on 2 of 4 headsets. Not installed: Quest 3 2G0Y…88 (no space), Quest 2 "
           "1WMH…7C (unplugged).";
    // Without a model the serial stands alone, and a short one like S2 is not cut. The second
    // verdict has no word of its own, so NoReadyHeadset gives "unplugged".
    QTest::newRow("none removed, a model not known, the outcome's own word")
        << int(PackageOperation::Uninstall) << QList<FleetVerdict>{gone, noModel}
        << "Removed from 0 of 2 headsets. Not removed: Quest 2 1WMH…7C (unplugged), S2 "
           "(unplugged).";
    // The outcome is Done, and only the word tells it from a headset whose viewer was removed.
    const FleetVerdict noViewer{"1WMHH812345602", "Quest 2", FlowOutcome::Done, noViewerWord()};
    // It counts among the 3 but not as removed, and is named in a sentence of its own after the
    // failures.
    QTest::newRow("one that never held the viewer is not counted as removed")
        << int(PackageOperation::Uninstall) << QList<FleetVerdict>{done, noViewer, gone}
        << "Removed from 1 of 3 headsets. Not removed: Quest 2 1WMH…7C (unplugged). No viewer to "
           "remove on Quest 2 1WMH…02.";
    // With nothing removed and nothing failed, a sentence takes the place of a count of 0 of 2.
    QTest::newRow("none held the viewer")
        << int(PackageOperation::Uninstall) << QList<FleetVerdict>{noViewer, noViewer}
        << "None of the 2 headsets had the viewer: nothing to remove.";
}

void TestFleet::summaryLine()
{
    QFETCH(int, operation);
    QFETCH(QList<FleetVerdict>, verdicts);
    QTEST(fleetSummaryLine(PackageOperation(operation), verdicts), "line");
}

void TestFleet::clickChoice_data()
{
    QTest::addColumn<QStringList>("ready");
    // The operation whose summary had the failures, kept as an int so that -1 can stand for none.
    QTest::addColumn<int>("retryOf"); // -1: no summary with failures right before
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<bool>("retrying");

    const int install = int(PackageOperation::Install);
    const QStringList ready{"S1", "S2", "S3", "S4"};
    QTest::newRow("no summary before") << ready << -1 << ready << false;
    // S4, which was not ready at the time, counts as failed just as S2 does.
    QTest::newRow("after failures of the same operation")
        << ready << install << QStringList{"S2", "S4"} << true;
    // S4 is missing from the ready ones, so only S2 is tried again; a failure alone does not bring
    // a headset into the choice.
    QTest::newRow("a failed one not ready now")
        << QStringList{"S1", "S2", "S3"} << install << QStringList{"S2"} << true;
    // With none of the failed ones ready, the choice falls back to every ready headset and is not
    // called a retry.
    QTest::newRow("no failed one ready now")
        << QStringList{"S1", "S3"} << install << QStringList{"S1", "S3"} << false;
    // Failures to uninstall say nothing about an install, so all four are taken.
    QTest::newRow("after failures of the other operation")
        << ready << int(PackageOperation::Uninstall) << ready << false;
    QTest::newRow("none ready") << QStringList() << install << QStringList() << false;
}

// The click's choice after the last run: S2 failed and S4 was not ready at the time.
void TestFleet::clickChoice()
{
    QFETCH(QStringList, ready);
    QFETCH(int, retryOf);
    // The same for every row: two that succeeded, and two that did not for different reasons. The
    // rows vary only what is ready now and which operation came before.
    const QList<FleetVerdict> last{{"S1", "", FlowOutcome::Done, {}},
                                   {"S2", "", FlowOutcome::Failed, "no space"},
                                   {"S3", "", FlowOutcome::Done, {}},
                                   {"S4", "", FlowOutcome::NoReadyHeadset, "not ready"}};
    // Turns the column's -1 into an empty optional, the form in which the choice is told that no
    // failures came right before.
    const std::optional<PackageOperation> after =
        retryOf < 0 ? std::nullopt : std::optional<PackageOperation>(PackageOperation(retryOf));
    const ClickChoice choice = chooseClickSerials(PackageOperation::Install, ready, after, last);
    QTEST(choice.serials, "chosen");
    QTEST(choice.retrying, "retrying");
}

QTEST_GUILESS_MAIN(TestFleet)
#include "test_fleet.moc"
