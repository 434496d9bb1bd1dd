// The list of devices that stands in place of the status line: each row's words, the rows'
// order as devices come and go, and the list as it is drawn.

#include "flowwords.h"
#include "headsetrows.h"
#include "outsidetext.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

// These types are columns of the data tables. They travel there in a QVariant, which needs them
// declared to Qt's meta-type system.
Q_DECLARE_METATYPE(RowRun::Phase)
Q_DECLARE_METATYPE(PackageOperation)
Q_DECLARE_METATYPE(DeviceKind)

class TestHeadsetRows : public QObject
{
    Q_OBJECT

private slots:
    void rowWordsOfADevice_data();
    void rowWordsOfADevice();
    void rowWordsOfARun_data();
    void rowWordsOfARun();
    void outsideTextStandsApart();
    void rowsAfterListing_data();
    void rowsAfterListing();
    void rowKeepsItsRunAndWhatWasLearnt();
    void clickDropsTheDepartedAndKeepsVerdicts();
    void listFollowsEachHeadsetsRun();
    void transferReadsAsItGoes();
    void titleCountsAndTellsWhenItScrolls_data();
    void titleCountsAndTellsWhenItScrolls();
    void listComesAndGoesWithTheSecondRow();
    void outsideTextNeverWidensTheList();
};

namespace {

// What a text reads as, without the isolates that keep outside text apart.
QString plain(QString text)
{
    // U+2068 and U+2069 open and close an isolate. They have no width but count as characters, so
    // a comparison with plain words would fail with them in place. The text is taken by value
    // because remove() changes it.
    return text.remove(QChar(0x2068)).remove(QChar(0x2069));
}

// The defaults make a ready headset, "device" being adb's own word for a device that can be used.
// Model, port, viewer and run stay as a new row has them, and a test sets what it needs.
HeadsetRow device(const QString& serial, const QString& state = "device",
                  DeviceKind kind = DeviceKind::Headset)
{
    HeadsetRow row;
    row.serial = serial;
    row.state = state;
    row.kind = kind;
    return row;
}

// The viewer's version code is compared with this one: 1 is older, 2 is the same build and 5 is
// newer.
ApkManifest shippedOne()
{
    ApkManifest shipped;
    shipped.read = ApkManifest::Read::Ok;
    shipped.versionCode = 2;
    shipped.versionName = "1.0";
    return shipped;
}

// "A B- C": rows by serial, "-" for one departed.
QList<HeadsetRow> rowsOf(const QString& written)
{
    // Empty parts are skipped, so an empty string gives no rows and not one row with an empty
    // serial.
    QList<HeadsetRow> rows;
    for (QString serial : written.split(' ', Qt::SkipEmptyParts)) {
        // The dash has to be noted before it is removed, as the serial must not keep it: "B-"
        // becomes serial "B" with departed set.
        const bool departed = serial.endsWith('-');
        serial.remove('-');
        rows.append(device(serial));
        rows.last().departed = departed;
    }
    return rows;
}

// This is the way back from rowsOf(). Comparing one string checks the order, the doubles and the
// departed marks together, and a failure prints both lists readably.
QString writtenOf(const QList<HeadsetRow>& rows)
{
    QStringList written;
    for (const HeadsetRow& row : rows) {
        written << row.serial + (row.departed ? "-" : "");
    }
    return written.join(' ');
}

QStringList cellTexts(const QWidget& widget, const char* name)
{
    // findChildren() goes through the children in order, so the texts come out row by row from the
    // top.
    QStringList texts;
    for (QLabel* cell : widget.findChildren<QLabel*>(name)) {
        // A cell that is cut to its width has its full text in the tool tip. Reading the tip first
        // keeps the expected words independent of the font and the window's width.
        texts << plain(cell->toolTip().isEmpty() ? cell->text() : cell->toolTip());
    }
    return texts;
}

} // namespace

void TestHeadsetRows::rowWordsOfADevice_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<DeviceKind>("kind");
    // An int has room for "not asked", which is no state of InstalledVersion; rowWordsOfADevice()
    // turns the other values back into the enum.
    QTest::addColumn<int>("viewer"); // -1 not asked, else InstalledVersion::State
    // Zero stands for no version code: the test then leaves the row's code unset.
    QTest::addColumn<qint64>("viewerCode");
    QTest::addColumn<QString>("viewerName");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<int>("tone");
    QTest::addColumn<QString>("words");

    using S = InstalledVersion::State;
    const auto H = DeviceKind::Headset;
    // The ready, waiting and troubled rows of this table share this mark. The tone and the words
    // tell them apart.
    const QString ready = "\u25CF";
    QTest::newRow("ready, viewer not asked yet")
        << "device" << H << -1 << qint64(0) << "" << ready << int(HeadsetRowWords::Good) << "Ready";
    // Version code 2 equals the shipped one, so the words end with the name, without "older" or
    // "newer".
    QTest::newRow("ready, the viewer this program brings")
        << "device" << H << int(S::Installed) << qint64(2) << "1.0" << ready
        << int(HeadsetRowWords::Good) << "Ready, viewer 1.0";
    // Age is judged by the version code: 1 is below the shipped 2.
    QTest::newRow("an older viewer")
        << "device" << H << int(S::Installed) << qint64(1) << "0.9" << ready
        << int(HeadsetRowWords::Good) << "Ready, viewer 0.9, older";
    QTest::newRow("a newer viewer")
        << "device" << H << int(S::Installed) << qint64(5) << "2.1" << ready
        << int(HeadsetRowWords::Good) << "Ready, viewer 2.1, newer";
    // Both builds are called 1.0, so the name can't show the difference. The version code is added
    // to the words, and 1 against 2 makes it older.
    QTest::newRow("one name for two builds")
        << "device" << H << int(S::Installed) << qint64(1) << "1.0" << ready
        << int(HeadsetRowWords::Good) << "Ready, viewer 1.0 (version code 1), older";
    // Without a name the version code stands in for it; being equal to the shipped one, it gets no
    // further word.
    QTest::newRow("a viewer without a name")
        << "device" << H << int(S::Installed) << qint64(2) << "" << ready
        << int(HeadsetRowWords::Good) << "Ready, viewer version code 2";
    QTest::newRow("no viewer") << "device" << H << int(S::NotInstalled) << qint64(0) << "" << ready
                               << int(HeadsetRowWords::Good) << "Ready, no viewer";
    // A query that failed is said in the row. One not made yet, the -1 of the first row, leaves
    // the bare "Ready".
    QTest::newRow("the viewer's query failed")
        << "device" << H << int(S::Unknown) << qint64(0) << "" << ready
        << int(HeadsetRowWords::Good) << "Ready, viewer version unknown";
    // The viewer's state is known here, yet the row says nothing of it: for a device of another
    // kind the viewer doesn't matter. The dash and the quiet tone set it apart from the headsets.
    QTest::newRow("a phone beside the headsets")
        << "device" << DeviceKind::Other << int(S::NotInstalled) << qint64(0) << ""
        << "\u2013" << int(HeadsetRowWords::Quiet) << "Not a headset: left alone";
    // Outside the "device" state the words come from the state alone. The kind is Unknown in these
    // rows and must not turn them into "Not a headset".
    QTest::newRow("waits for its prompt")
        << "unauthorized" << DeviceKind::Unknown << -1 << qint64(0) << "" << ready
        << int(HeadsetRowWords::Waiting) << "Allow USB debugging inside it";
    QTest::newRow("offline") << "offline" << DeviceKind::Unknown << -1 << qint64(0) << "" << ready
                             << int(HeadsetRowWords::Trouble)
                             << "Offline: plug it in again or restart it";
    // The state carries a long explanation in brackets, which must not reach the row; a short line
    // of the program's own replaces it.
    QTest::newRow("no permission")
        << "no permissions (user in plugdev group; are your udev rules wrong?)"
        << DeviceKind::Unknown << -1 << qint64(0) << "" << ready << int(HeadsetRowWords::Trouble)
        << "No permission to open it (udev rules)";
    QTest::newRow("authorizing") << "authorizing" << DeviceKind::Unknown << -1 << qint64(0) << ""
                                 << ready << int(HeadsetRowWords::Waiting) << "Connecting ...";
    // A mode without words of its own is named as it was reported, set between "In" and "mode".
    QTest::newRow("recovery") << "recovery" << DeviceKind::Unknown << -1 << qint64(0) << "" << ready
                              << int(HeadsetRowWords::Trouble) << "In recovery mode";
}

// What a row says of a device between runs: its state, what to do, the viewer on a ready one.
void TestHeadsetRows::rowWordsOfADevice()
{
    QFETCH(QString, state);
    QFETCH(DeviceKind, kind);
    QFETCH(int, viewer);
    QFETCH(qint64, viewerCode);
    QFETCH(QString, viewerName);
    HeadsetRow row = device("1WMHH812345678", state, kind);
    row.model = "Quest 3";
    row.usb = "1-1.2";
    // With -1 viewerKnown stays unset, which is how a row says that the viewer wasn't asked about.
    if (viewer >= 0) {
        row.viewerKnown = true;
        row.viewer.state = InstalledVersion::State(viewer);
        // The code is an optional in the row. Writing 0 into it would make it a known code, and a
        // low one, so it is left empty.
        if (viewerCode > 0) {
            row.viewer.versionCode = viewerCode;
        }
        row.viewer.versionName = viewerName;
    }
    const HeadsetRowWords words = headsetRowWords(row, shippedOne());
    QTEST(QString(words.mark), "mark");
    QTEST(int(words.tone), "tone");
    QTEST(plain(words.state), "words");
    QCOMPARE(plain(words.model), QString("Quest 3"));
    // A serial is shortened to its first four characters, an ellipsis and its last two:
    // 1WMHH812345678 becomes 1WMH…78.
    QCOMPARE(plain(words.serial), QString("1WMH\u202678"));
    QCOMPARE(plain(words.port), QString("usb:1-1.2"));
}

void TestHeadsetRows::rowWordsOfARun_data()
{
    QTest::addColumn<PackageOperation>("operation");
    QTest::addColumn<RowRun::Phase>("phase");
    QTest::addColumn<int>("percent");
    // -1 means that no time can be told yet, whereas 0 is a real value.
    QTest::addColumn<qint64>("secondsLeft");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("departed");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("words");

    const auto I = PackageOperation::Install;
    const auto U = PackageOperation::Uninstall;
    // The outcomes are cast because the column holds int, and QtTest insists on the exact type. In
    // rows that haven't reached the verdict the value is a mere filler.
    const int done = int(FlowOutcome::Done);
    const int failed = int(FlowOutcome::Failed);
    const QString running = "\u2192";
    const QString tick = "\u2713";
    const QString cross = "\u2717";
    // The words of a waiting run aren't made from its phase. They are the waitingFor text, which
    // rowWordsOfARun() sets for every row.
    QTest::newRow("queued") << I << RowRun::Waiting << -1 << qint64(-1) << done << "" << false
                            << running << "Waiting for a free transfer slot";
    // A percentage of -1 leaves the number out altogether; it is not shown as 0 %.
    QTest::newRow("sending, nothing measured yet")
        << I << RowRun::Sending << -1 << qint64(-1) << done << "" << false << running
        << "Sending the package ...";
    // The share is known before the speed is, so the time left is dropped and the percentage
    // stands alone.
    QTest::newRow("sending, no speed yet") << I << RowRun::Sending << 3 << qint64(-1) << done << ""
                                           << false << running << "Sending 3 %";
    // Seven seconds are written as minutes and two-digit seconds, 0:07.
    QTest::newRow("sending") << I << RowRun::Sending << 42 << qint64(7) << done << "" << false
                             << running << "Sending 42 %, 0:07 left";
    // Once the headset installs, the sending's 100 % and 0 seconds are still in the run but no
    // longer belong in the words.
    QTest::newRow("installing") << I << RowRun::Installing << 100 << qint64(0) << done << ""
                                << false << running << "Installing on the headset ...";
    QTest::newRow("removing") << U << RowRun::Removing << -1 << qint64(-1) << done << "" << false
                              << running << "Removing the viewer ...";
    QTest::newRow("installed") << I << RowRun::Verdict << -1 << qint64(-1) << done << "" << false
                               << tick << "Installed";
    QTest::newRow("removed") << U << RowRun::Verdict << -1 << qint64(-1) << done << "" << false
                             << tick << "Removed";
    // A removal that found nothing ends as Done too. The word from noViewerWord() tells it from
    // "Removed", and taking it from that function keeps the test and the program on one spelling.
    QTest::newRow("nothing to remove") << U << RowRun::Verdict << -1 << qint64(-1) << done
                                       << noViewerWord() << false << tick << "No viewer to remove";
    // The reason follows after a colon. The next row has no reason and therefore no colon either.
    QTest::newRow("failed in a word") << I << RowRun::Verdict << -1 << qint64(-1) << failed
                                      << "no space" << false << cross << "Not installed: no space";
    QTest::newRow("failed without a word") << U << RowRun::Verdict << -1 << qint64(-1) << failed
                                           << "" << false << cross << "Not removed";
    // Cancelling is neither success nor failure, so it has a dash for its mark. The reason comes
    // from the outcome, as the word is empty.
    QTest::newRow("answered Cancel") << U << RowRun::Verdict << -1 << qint64(-1)
                                     << int(FlowOutcome::Cancelled) << "" << false << "\u2013"
                                     << "Not removed: cancelled";
    // A busy headset also needs no word, but unlike a cancelled run it counts as a failure and
    // gets the cross.
    QTest::newRow("held by another copy")
        << I << RowRun::Verdict << -1 << qint64(-1) << int(FlowOutcome::HeadsetBusy) << "" << false
        << cross << "Not installed: busy in another run";
    QTest::newRow("unplugged before any run")
        << I << RowRun::None << -1 << qint64(-1) << done << "" << true << "\u25CB"
        << "Unplugged";
    // For a run without a verdict the departure outranks the progress: 42 % and the time left
    // would describe a transfer to a device that is gone.
    QTest::newRow("unplugged during its run")
        << I << RowRun::Sending << 42 << qint64(7) << done << "" << true << "\u25CB"
        << "Unplugged";
    // A verdict outranks the departure: its mark and words stay, and the unplugging is added
    // behind them.
    QTest::newRow("unplugged after its verdict")
        << I << RowRun::Verdict << -1 << qint64(-1) << done << "" << true << tick
        << "Installed \u00b7 unplugged";
    // The reason already says "unplugged", so it isn't added a second time.
    QTest::newRow("its verdict is the unplugging")
        << I << RowRun::Verdict << -1 << qint64(-1) << failed << "unplugged" << true << cross
        << "Not installed: unplugged";
    QTest::newRow("failed, then unplugged")
        << I << RowRun::Verdict << -1 << qint64(-1) << failed << "no space" << true << cross
        << "Not installed: no space \u00b7 unplugged";
}

// A headset's own run in its row, then its verdict: a mark of its own and a word that reads
// without colour; a row whose device went says so.
void TestHeadsetRows::rowWordsOfARun()
{
    QFETCH(PackageOperation, operation);
    QFETCH(RowRun::Phase, phase);
    QFETCH(int, percent);
    QFETCH(qint64, secondsLeft);
    QFETCH(int, outcome);
    QFETCH(QString, word);
    QFETCH(bool, departed);
    HeadsetRow row = device("1WMHH812345678");
    row.viewerKnown = true;
    // The viewer is known to be missing, so a row that ignored its run would read "Ready, no
    // viewer". The words expected in the table show that the run goes first.
    row.viewer = {InstalledVersion::State::NotInstalled, std::nullopt, QString()};
    row.departed = departed;
    row.run.operation = operation;
    row.run.phase = phase;
    row.run.waitingFor = "Waiting for a free transfer slot";
    row.run.percent = percent;
    row.run.secondsLeft = secondsLeft;
    row.run.outcome = FlowOutcome(outcome);
    row.run.word = word;
    const HeadsetRowWords words = headsetRowWords(row, shippedOne());
    QTEST(QString(words.mark), "mark");
    QTEST(plain(words.state), "words");
    // No model known: the serial alone names it.
    QVERIFY(words.model.isEmpty());
}

// A model, a port or a mode from adb can hold right-to-left text or line breaks: each stands
// apart from the program's words and on one line.
void TestHeadsetRows::outsideTextStandsApart()
{
    // U+202E turns the direction of the text after it. Left in a serial or a state, it would also
    // reorder the program's words on that line.
    HeadsetRow row = device("R58M\u202E1234567", "sideload\u202E");
    // The line break, the override and the space together must come out as one space, "Quest 3".
    row.model = "Quest\n\u202E 3";
    row.usb = "1-\u202E1";
    const HeadsetRowWords words = headsetRowWords(row, shippedOne());
    for (const QString& text : {words.model, words.serial, words.port, words.state}) {
        QVERIFY2(!text.contains(QChar(0x202E)), qPrintable(text));
        QVERIFY(!text.contains('\n'));
    }
    // These comparisons don't go through plain(), so they check the isolates as well. In the port
    // and the state just the outside part is isolated; "usb:", "In" and "mode" stay outside it.
    QCOMPARE(words.model, isolated("Quest 3"));
    QCOMPARE(words.serial, isolated("R58M\u202667"));
    QCOMPARE(words.port, "usb:" + isolated("1-1"));
    QCOMPARE(words.state, "In " + isolated("sideload") + " mode");
}

void TestHeadsetRows::rowsAfterListing_data()
{
    // The three columns use the notation of rowsOf(): the rows on screen, what adb lists now, and
    // the rows that result.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("rows");
    QTest::newRow("the first listing, in adb's order") << ""
                                                       << "C A B"
                                                       << "C A B";
    // C is listed first but joins at the end, so rows already on screen don't move under the
    // user's eyes or pointer.
    QTest::newRow("a new device comes last") << "A B"
                                             << "C A B"
                                             << "A B C";
    QTest::newRow("adb's order changes, the rows' does not") << "A B C"
                                                             << "C B A"
                                                             << "A B C";
    QTest::newRow("one leaves: its row stays, marked") << "A B C"
                                                       << "A C"
                                                       << "A B- C";
    // B returns to the second place because its row never left; just the departed mark is taken
    // off.
    QTest::newRow("and comes back in its place") << "A B- C"
                                                 << "B A C"
                                                 << "A B C";
    QTest::newRow("one of two leaves") << "A B"
                                       << "A"
                                       << "A B-";
    QTest::newRow("all leave") << "A B"
                               << ""
                               << "A- B-";
    // Rows that departed earlier count as places too: B keeps the second one and D goes behind it.
    QTest::newRow("a new one beside the departed") << "A B-"
                                                   << "A D"
                                                   << "A B- D";
    // A departed row is kept where there was a list to keep it in. With one device there was none,
    // so the row goes, unlike in "one of two leaves" above.
    QTest::newRow("one alone leaves: as the status line, nothing kept") << "A"
                                                                        << ""
                                                                        << "";
    QTest::newRow("one alone, another in its place") << "A"
                                                     << "B"
                                                     << "B";
    // A was on screen first and keeps the first place, though adb names B before it.
    QTest::newRow("from one to two") << "A"
                                     << "B A"
                                     << "A B";
    QTest::newRow("a serial listed twice has one row") << ""
                                                       << "A A B"
                                                       << "A B";
}

void TestHeadsetRows::rowsAfterListing()
{
    QFETCH(QString, shown);
    QFETCH(QString, listed);
    // The leading :: is needed: within this class the plain name finds the test slot and not the
    // function under test.
    QTEST(writtenOf(::rowsAfterListing(rowsOf(shown), rowsOf(listed))), "rows");
}

// The listing tells a device's state; its run is the row's own, and a model or port learnt once
// stays while a short listing leaves it out.
void TestHeadsetRows::rowKeepsItsRunAndWhatWasLearnt()
{
    // A has a model, a port and a verdict that the next listing lacks, and B has none of them.
    // Together they show what a merge keeps and what it takes over.
    QList<HeadsetRow> shown{device("A"), device("B")};
    shown[0].model = "Quest 2";
    shown[0].usb = "1-1";
    shown[0].run.phase = RowRun::Verdict;
    shown[0].run.outcome = FlowOutcome::Failed;
    shown[0].run.word = "no space";
    QList<HeadsetRow> listed{device("A", "offline", DeviceKind::Unknown), device("B")};
    listed[0].run.phase = RowRun::Sending; // a listing has no runs; this one is not taken
    listed[1].model = "Quest 3";

    // State and kind must come from the listing, and the run from the row on screen. Model and
    // port come from the listing if it has them and from the old row if not: A keeps "Quest 2", B
    // gains "Quest 3".
    const QList<HeadsetRow> rows = ::rowsAfterListing(shown, listed);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].state, QString("offline"));
    QCOMPARE(rows[0].kind, DeviceKind::Unknown);
    QCOMPARE(rows[0].model, QString("Quest 2"));
    QCOMPARE(rows[0].usb, QString("1-1"));
    QCOMPARE(rows[0].run.phase, RowRun::Verdict);
    QCOMPARE(rows[0].run.word, QString("no space"));
    QCOMPARE(rows[1].model, QString("Quest 3"));
    QCOMPARE(rows[1].run.phase, RowRun::None);

    // A new device's row starts without a run, whatever its listing carried.
    const QList<HeadsetRow> joined =
        ::rowsAfterListing(rows, listed + QList<HeadsetRow>{listed[0]});
    // The listing held A twice, B once; a double of a serial that has a row already must not add
    // another.
    QCOMPARE(joined.size(), 2);
    QList<HeadsetRow> third = listed;
    third.append(device("C"));
    third.last().run.phase = RowRun::Sending;
    QCOMPARE(::rowsAfterListing(rows, third).last().run.phase, RowRun::None);
}

void TestHeadsetRows::clickDropsTheDepartedAndKeepsVerdicts()
{
    QList<HeadsetRow> rows = rowsOf("A B- C D-");
    rows[0].run.phase = RowRun::Verdict;
    rows[0].run.outcome = FlowOutcome::Done;
    // The click removes B and D, which are departed. A's verdict has to survive it, since the
    // click alone starts no run on A.
    const QList<HeadsetRow> after = rowsAfterClick(rows);
    QCOMPARE(writtenOf(after), QString("A C"));
    QCOMPARE(after[0].run.phase, RowRun::Verdict);
    // Two rows are enough for the list. In the next check "A B-" shrinks to A alone, and one row
    // is not.
    QVERIFY(rowsListShown(after));
    QVERIFY(!rowsListShown(rowsAfterClick(rowsOf("A B-"))));
}

// The installer's signals, serial by serial, each to its own row; one about a device without a
// row changes nothing.
void TestHeadsetRows::listFollowsEachHeadsetsRun()
{
    HeadsetRows list;
    list.resize(452, 200);
    list.show();
    // The list takes the serials from this listing. The signals below are matched against them, so
    // it has to come first.
    list.showListing({device("S1"), device("S2"), device("S3"), device("S4")});
    QCOMPARE(cellTexts(list, "headsetRowState"), QStringList({"Ready", "Ready", "Ready", "Ready"}));

    // The signals arrive in another order than the rows stand in, S4 before S1. The words must
    // still appear in the listing's order.
    list.showWaiting("S4", "Waiting for a free transfer slot");
    list.showTransferStarted(PackageOperation::Install, "S1");
    list.showTransferStarted(PackageOperation::Install, "S2");
    list.showWaiting("S3", "Checking the headset ...");
    // The verdict replaces the "Checking the headset ..." that S3 was given just before; a run may
    // end without ever having sent anything.
    list.showVerdict(PackageOperation::Install, "S3", FlowOutcome::Failed, "no space");
    // S9 was never listed. Neither its waiting nor its verdict may add a row or touch another one,
    // so four rows are expected below.
    list.showWaiting("S9", "Checking the headset ...");
    list.showVerdict(PackageOperation::Install, "S9", FlowOutcome::Done, QString());
    QCOMPARE(cellTexts(list, "headsetRowState"),
             QStringList({"Sending the package ...", "Sending the package ...",
                          "Not installed: no space", "Waiting for a free transfer slot"}));
    // Waiting and sending share the arrow; the words tell which of the two it is.
    QCOMPARE(cellTexts(list, "headsetRowMark"),
             QStringList({"\u2192", "\u2192", "\u2717", "\u2192"}));

    list.showVerdict(PackageOperation::Install, "S1", FlowOutcome::Done, QString());
    // S2 is unplugged during its transfer: its row stays, marked, until its verdict comes.
    list.showListing({device("S1"), device("S3"), device("S4")});
    // S2 keeps its second place after leaving the listing, and its transfer's words give way to
    // "Unplugged".
    QCOMPARE(cellTexts(list, "headsetRowState"),
             QStringList({"Installed", "Unplugged", "Not installed: no space",
                          "Waiting for a free transfer slot"}));
    // A verdict has to reach a departed row too, or S2 would never tell how its run ended.
    list.showVerdict(PackageOperation::Install, "S2", FlowOutcome::Failed, "unplugged");
    list.showVerdict(PackageOperation::Install, "S4", FlowOutcome::Done, QString());
    QCOMPARE(cellTexts(list, "headsetRowState"),
             QStringList({"Installed", "Not installed: unplugged", "Not installed: no space",
                          "Installed"}));
    QCOMPARE(cellTexts(list, "headsetRowMark"),
             QStringList({"\u2713", "\u2717", "\u2717", "\u2713"}));

    // The next click: the departed row goes, the verdicts stay until their rows' next runs.
    list.beginClick();
    // S3 has a new run and loses its old verdict, while S1 and S4 keep theirs. Three rows are
    // left, as S2 went with the click.
    list.showWaiting("S3", "Checking the headset ...");
    QCOMPARE(cellTexts(list, "headsetRowState"),
             QStringList({"Installed", "Checking the headset ...", "Installed"}));
}

// A transfer's samples: nothing read yet, a share with the time left, then the package all read
// while the headset installs it.
void TestHeadsetRows::transferReadsAsItGoes()
{
    HeadsetRows list;
    list.showListing({device("S1"), device("S2")});
    list.showTransferStarted(PackageOperation::Install, "S1");
    // The cells are looked up afresh on every call, so labels that were replaced in between do no
    // harm. value(0) gives an empty string if there is no row, and the comparison then fails
    // without a crash.
    const auto state = [&list] { return cellTexts(list, "headsetRowState").value(0); };
    const qint64 total = 64 << 20;
    // The arguments are the serial, the bytes read or -1, the package's size and the time in
    // milliseconds. A -1 before any reading means that adb hasn't begun on the package.
    list.showProgress("S1", -1, total, 200);
    QCOMPARE(state(), QString("Sending the package ..."));
    // 16 of 64 MiB make 25 %. This is the first reading with bytes in it, so there is no speed and
    // no time left yet.
    list.showProgress("S1", total / 4, total, 1000);
    QCOMPARE(state(), QString("Sending 25 %"));
    // Between the two readings 16 MiB went in 1000 ms. The 32 MiB that remain take 2000 ms at that
    // speed, hence 0:02.
    list.showProgress("S1", total / 2, total, 2000);
    QCOMPARE(state(), QString("Sending 50 %, 0:02 left"));
    // adb closed the package: all of it was read.
    list.showProgress("S1", -1, total, 2500);
    // The first sample was -1 as well and read "Sending the package ...". What makes the
    // difference is that bytes had been read before this one.
    QCOMPARE(state(), QString("Installing on the headset ..."));
    list.showTransferFinished("S1");
    // A second install on it measures anew.
    list.showTransferStarted(PackageOperation::Install, "S1");
    // The new transfer's clock starts again below the last one's 2500. If the earlier readings
    // weren't forgotten at the start, this -1 would be taken for a finished package and read
    // "Installing on the headset ...".
    list.showProgress("S1", -1, total, 100);
    QCOMPARE(state(), QString("Sending the package ..."));
}

void TestHeadsetRows::titleCountsAndTellsWhenItScrolls_data()
{
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("departed");
    QTest::addColumn<QString>("title");
    QTest::newRow("two") << 2 << 0 << "2 devices";
    // The first number includes the departed rows: four rows, of which one is unplugged.
    QTest::newRow("four, one unplugged") << 4 << 1 << "4 devices, 1 unplugged";
    // The hint to scroll appears when there are more rows than the five that the test leaves room
    // for.
    QTest::newRow("more than fit") << 12 << 0 << "12 devices \u00b7 scroll to see all";
    QTest::newRow("more than fit, two unplugged")
        << 12 << 2 << "12 devices, 2 unplugged \u00b7 scroll to see all";
}

void TestHeadsetRows::titleCountsAndTellsWhenItScrolls()
{
    QFETCH(int, devices);
    QFETCH(int, departed);
    HeadsetRows list;
    // Room for the title and five rows.
    const int line = list.fontMetrics().height();
    // The height is given in lines of the list's own font, so that five rows fit whatever font the
    // machine has.
    list.resize(452, 7 * line);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QList<HeadsetRow> listed;
    for (int i = 0; i < devices; ++i) {
        listed.append(device(QString("S%1").arg(i)));
    }
    list.showListing(listed);
    // The second listing leaves out the first rows, which then stay as departed ones. With 4 and 1
    // the call mid(1) lists S1 to S3, and S0 is marked unplugged. With 0 it repeats the same
    // listing.
    list.showListing(listed.mid(departed));
    QApplication::processEvents();
    auto* title = list.findChild<QLabel*>("headsetRowsTitle");
    QVERIFY(title);
    QTEST(title->text(), "title");
    // Departed rows take up room like the others, so the total decides: 2 and 4 fit, 12 don't.
    QCOMPARE(list.scrolls(), devices > 5);
    auto* area = list.findChild<QScrollArea*>("headsetRowsList");
    QCOMPARE(area->verticalScrollBar()->isVisible(), devices > 5);
    // The keyboard reaches it only when there is something to scroll, and scrolls it.
    QCOMPARE(area->focusPolicy(), devices > 5 ? Qt::TabFocus : Qt::NoFocus);
    if (list.scrolls()) {
        // The key goes to a widget with the focus, as it would for a user who reached the list
        // with Tab.
        area->setFocus();
        QTest::keyClick(area, Qt::Key_PageDown);
        QVERIFY(area->verticalScrollBar()->value() > 0);
        // The last row can be scrolled to.
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        // The children are found in the order of the rows, so the last one found is the bottom
        // row.
        QWidget* last = list.findChildren<QWidget*>("headsetRow").last();
        // The bottom edge is measured in the viewport's coordinates. At the end of the scroll
        // range it must not lie below the viewport, or part of the row could never be seen.
        const QPoint bottom = last->mapTo(area->viewport(), QPoint(0, last->height()));
        QVERIFY2(bottom.y() <= area->viewport()->height(),
                 qPrintable(QString("%1 > %2").arg(bottom.y()).arg(area->viewport()->height())));
    }
}

// With two rows the list stands in place of the status line; with one again (after the click
// that drops a departed row) the status line is back.
void TestHeadsetRows::listComesAndGoesWithTheSecondRow()
{
    HeadsetRows list;
    // The spy counts the signals, which shows both that a change is announced and that an
    // unchanged state isn't announced again.
    QSignalSpy shown(&list, &HeadsetRows::listShownChanged);
    list.showListing({device("A")});
    // The list starts hidden and one device leaves it so; nothing changed, so there is no signal.
    QCOMPARE(shown.count(), 0);
    list.showListing({device("A"), device("B")});
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.last().value(0).toBool(), true);
    list.showListing({device("A")});
    // B has left, but its departed row still makes two. The list stays, and a verdict in it can be
    // read until the next click.
    QCOMPARE(shown.count(), 1);
    QVERIFY(list.isListShown());
    // The click drops B's row, and with one row left the list goes: the second signal, this time
    // with false.
    list.beginClick();
    QCOMPARE(shown.count(), 2);
    QCOMPARE(shown.last().value(0).toBool(), false);
    QCOMPARE(list.rows().size(), 1);
}

// A model, serial or port of any length is cut in its own column: the list asks for no more
// room, its columns line up, and the shortened serial is never what is cut.
void TestHeadsetRows::outsideTextNeverWidensTheList()
{
    HeadsetRows list;
    list.resize(452, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Both hints are taken while the list is empty, so the comparison after the listing shows
    // whether the rows' texts had any influence on them.
    const QSize hint = list.sizeHint();
    const QSize least = list.minimumSizeHint();
    // One serial has a usual length and one has 300 characters. Model, port and state are made far
    // too long below, so every column is put under pressure by at least one row.
    QList<HeadsetRow> listed{device("1WMHH812345678"), device(QString(300, 'S'))};
    listed[0].model = QString(400, 'Q');
    listed[0].usb = QString(200, '1');
    listed[1].model = QString("Quest ").repeated(60);
    listed[1].state = QString(300, 'x');
    list.showListing(listed);
    QApplication::processEvents();

    QCOMPARE(list.sizeHint(), hint);
    QCOMPARE(list.minimumSizeHint(), least);
    // A layout that asked for more room could also have made the shown window grow, which equal
    // hints alone wouldn't reveal.
    QCOMPARE(list.size(), QSize(452, 200));
    const QList<QLabel*> names = list.findChildren<QLabel*>("headsetRowName");
    const QList<QLabel*> ports = list.findChildren<QLabel*>("headsetRowPort");
    QCOMPARE(names.size(), 2);
    for (QLabel* name : names) {
        // The text is measured as it is drawn: it must have been shortened to the label's width
        // and not merely be clipped at its edge. The tool tip must then hold the full text.
        QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= name->width());
        QVERIFY(!name->toolTip().isEmpty());
        QCOMPARE(name->x(), names[0]->x());
    }
    // Model and serial share one label, and the model is what gets cut. The end of the text, the
    // shortened serial, is what tells two headsets of one model apart.
    QVERIFY2(plain(names[0]->text()).endsWith(" 1WMH\u202678"), qPrintable(names[0]->text()));
    QCOMPARE(plain(names[0]->toolTip()), QString(400, 'Q') + " 1WMH\u202678");
    // The second row has no port at all, and its column must still begin at the same place as the
    // first row's.
    QCOMPARE(ports[0]->x(), ports[1]->x());
    QVERIFY(ports[0]->fontMetrics().horizontalAdvance(ports[0]->text()) <= ports[0]->width());
    // findChildren() matches the whole object name, so this finds the rows and not their
    // "headsetRowName" or "headsetRowPort" labels. A height of at most two lines shows that the
    // long texts weren't wrapped.
    for (QWidget* row : list.findChildren<QWidget*>("headsetRow")) {
        QVERIFY(row->height() <= row->fontMetrics().lineSpacing() * 2);
    }
}

// Widgets need a full QApplication, unlike the readers' test, so this one needs a display or one
// of Qt's platform plugins that does without.
QTEST_MAIN(TestHeadsetRows)
#include "test_headsetrows.moc"
