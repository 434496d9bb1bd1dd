// What the status line read, answering a click's questions: which questions, how young, which
// headset, and what the flows read back from it.

#include "adbcommands.h"
#include "headsetgauges.h"
#include "statusmemory.h"
#include "viewerpackage.h"

#include <QTest>

namespace {

// The dumps below and the removal row spell this package name out in full, so a change of
// viewerPackageName has to be made there too.
const QString viewer = QString::fromLatin1(viewerPackageName);
// The Package line is what makes this dump readable: a row below cuts the text down to "Packages:"
// alone and expects no answer.
const QString installedDump = QStringLiteral(
    "Packages:\n  Package [com.Vormix.VormixViewer] (1):\n    versionCode=7 minSdk=29\n");
const QString absentDump =
    QStringLiteral("Dexopt state:\n  Unable to find package: com.Vormix.VormixViewer\n");

StatusAnswers answers(const QString& dump, const QString& storage)
{
    StatusAnswers read;
    read.packageDump = dump;
    read.freeSpace = QStringLiteral("Filesystem 1K-blocks Used Available Use% Mounted on\n"
                                    "/dev/block/dm-5 110 10 100 10% /data\n");
    read.freeSpaceArrived = true;
    read.batteryArrived = true;
    read.systemLevel = QStringLiteral("32\n");
    // Stays the same when the dump says the viewer is absent: that install row expects this path
    // back as it stands, not emptied to agree with the dump.
    read.viewerPath = QStringLiteral("package:/data/app/~~a==/v-b==/base.apk\n");
    read.storageRoot = storage;
    read.allArrived = true;
    return read;
}

} // namespace

// Both tests run the same path: remember() files a set of answers under a serial with a time, and
// answerFor() either rebuilds the adb result for a whole question or gives nothing. Times are
// plain millisecond numbers handed in by the test, so ages are exact and nothing waits on a clock.
class TestStatusMemory : public QObject
{
    Q_OBJECT

private slots:
    void answersOnlyWhatItMay_data();
    void answersOnlyWhatItMay();
    void forgetsWhatMayHaveChanged();
};

void TestStatusMemory::answersOnlyWhatItMay_data()
{
    QTest::addColumn<QStringList>("question");
    QTest::addColumn<QString>("dump");
    QTest::addColumn<QString>("storage");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<qint64>("ageMs");
    // Each part's text as the flow reads it back; empty: no answer, adb is asked.
    QTest::addColumn<QStringList>("parts");

    const QStringList install = AdbCommand::installQuestions(viewer);
    const QStringList removal = AdbCommand::removalQuestions(viewer);
    const StatusAnswers full = answers(installedDump, QStringLiteral("/sdcard\n"));
    // The order is that of the questions inside installQuestions: dump, system level, free space,
    // viewer path. The test compares part by part, so a reordered question needs this list
    // reordered too.
    const QStringList installParts{installedDump, full.systemLevel, full.freeSpace,
                                   full.viewerPath};

    // The age limit is inclusive: remembered at 1000 and asked at 31000, the answers are exactly
    // 30000 old and still serve. The qint64 casts are needed because QTest wants each value in its
    // column's exact type.
    QTest::newRow("install, young") << install << installedDump << "/sdcard\n"
                                    << "S1" << qint64(30000) << installParts;
    QTest::newRow("install, the viewer absent")
        << install << absentDump << "/sdcard\n"
        << "S1" << qint64(0)
        << QStringList{absentDump, full.systemLevel, full.freeSpace, full.viewerPath};
    // One unreadable part withholds the whole answer, though the other three parts are good.
    QTest::newRow("install, the viewer unreadable") << install << "Packages:\n"
                                                    << "/sdcard\n"
                                                    << "S1" << qint64(0) << QStringList();
    QTest::newRow("install, too old") << install << installedDump << "/sdcard\n"
                                      << "S1" << qint64(30001) << QStringList();
    QTest::newRow("install, another headset") << install << installedDump << "/sdcard\n"
                                              << "S2" << qint64(0) << QStringList();
    // Asked at 999 about answers of 1000. A negative age is below the limit, so it has to be
    // turned down on its own account.
    QTest::newRow("install, the clock went back") << install << installedDump << "/sdcard\n"
                                                  << "S1" << qint64(-1) << QStringList();
    // The first part is not a remembered text: it is made from the dump, as a "package:" line with
    // the name. The second is the storage root unchanged.
    QTest::newRow("removal, the viewer there")
        << removal << installedDump << "/sdcard\n"
        << "S1" << qint64(0) << QStringList{"package:com.Vormix.VormixViewer\n", "/sdcard\n"};
    // Whether nothing is to be removed is the headset's word of the moment.
    QTest::newRow("removal, the viewer absent") << removal << absentDump << "/sdcard\n"
                                                << "S1" << qint64(0) << QStringList();
    QTest::newRow("removal, no storage root") << removal << installedDump << "\n"
                                              << "S1" << qint64(0) << QStringList();
    // The check after a change, and anything else, is always asked.
    QTest::newRow("the check after Success")
        << AdbCommand::packageDump(viewer) << installedDump << "/sdcard\n"
        << "S1" << qint64(0) << QStringList();
}

void TestStatusMemory::answersOnlyWhatItMay()
{
    QFETCH(QStringList, question);
    QFETCH(QString, dump);
    QFETCH(QString, storage);
    QFETCH(QString, asked);
    QFETCH(qint64, ageMs);
    QFETCH(QStringList, parts);

    StatusMemory memory;
    memory.remember("S1", answers(dump, storage), 1000);
    const std::optional<AdbRunResult> answer =
        memory.answerFor(asked, question, 1000 + ageMs, 30000);
    QCOMPARE(answer.has_value(), !parts.isEmpty());
    if (!answer) {
        return;
    }
    QCOMPARE(answer->arguments, question);
    // Taken apart by AdbCommand's own function, so the joined output must be in the form
    // jointAnswers() splits.
    const QVector<AdbRunResult> read = AdbCommand::jointAnswers(*answer, parts.size());
    for (int i = 0; i < parts.size(); ++i) {
        QCOMPARE(read[i].exitCode, 0);
        QCOMPARE(QString::fromUtf8(read[i].standardOutput), parts[i]);
    }
}

void TestStatusMemory::forgetsWhatMayHaveChanged()
{
    const QStringList install = AdbCommand::installQuestions(viewer);
    const StatusAnswers full = answers(installedDump, QStringLiteral("/sdcard\n"));
    StatusMemory memory;
    // Three serials, so that one can be dropped without the others. Every question here comes at
    // age 0, so a missing answer can only mean forgetting.
    memory.remember("S1", full, 0);
    memory.remember("S2", full, 0);
    memory.remember("S3", full, 0);

    // S2 left the listing, or is no longer ready.
    memory.keepOnly({"S1", "S3"});
    QVERIFY(memory.answerFor("S1", install, 0, 1000));
    QVERIFY(!memory.answerFor("S2", install, 0, 1000));
    // A flow's verdict on S1.
    memory.forget("S1");
    QVERIFY(!memory.answerFor("S1", install, 0, 1000));
    // A later answer cut short replaces what was known.
    StatusAnswers cut = full;
    cut.allArrived = false;
    // Every text is still in place and only allArrived is false. Had the older S3 entry been kept,
    // it would be 10 old against a limit of 1000 and would answer.
    memory.remember("S3", cut, 10);
    QVERIFY(!memory.answerFor("S3", install, 10, 1000));
    memory.remember("S3", full, 20);
    memory.forgetAll();
    QVERIFY(!memory.answerFor("S3", install, 20, 1000));
}

QTEST_APPLESS_MAIN(TestStatusMemory)
#include "test_statusmemory.moc"
