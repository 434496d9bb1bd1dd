// The memory of which package file each headset holds: when a record answers, and when not.
#include "heldpackages.h"

#include <QTest>

namespace {

// Checks when a remembered install may answer for a headset. Each test fills a fresh HeldPackages
// through remember, may then forget or replace a record, and asks matching, which answers only if
// serial, version code and update time all agree. The values here are shared by rows and records,
// so a row that uses them matches by construction.
const QString updated = QStringLiteral("2026-12-21 17:40:12");
// Sixty-four characters, the length of a SHA-256 digest in hex.
const QString digest = QString(64, QLatin1Char('a'));

// Returns equal values at each call, so a stored identity can be compared with a new one. A
// default FileIdentity means that no file is known.
FileIdentity sentFile()
{
    FileIdentity file;
    file.known = true;
    file.device = 2049;
    file.inode = 77;
    file.size = 3 << 20;
    file.modifiedNs = 1766338812000000000;
    return file;
}

} // namespace

class TestHeldPackages : public QObject
{
    Q_OBJECT

private slots:
    void matching_data();
    void matching();
    void recordsThatCouldNeverAnswerAreNotKept_data();
    void recordsThatCouldNeverAnswerAreNotKept();
};

// Each failing row departs from the remembered state in one respect, so a failure points to the
// field or step concerned.
void TestHeldPackages::matching_data()
{
    QTest::addColumn<QString>("between"); // "", "forget S1", "forget S2", "again"
    QTest::addColumn<QString>("serial");
    QTest::addColumn<qint64>("versionCode");
    QTest::addColumn<QString>("lastUpdateTime");
    QTest::addColumn<bool>("answers");

    // Remembered: S1 holds version code 5, updated at `updated`, with `digest`; S2 version code 6.
    QTest::newRow("all the same") << ""
                                  << "S1" << qint64(5) << updated << true;
    QTest::newRow("another version code") << ""
                                          << "S1" << qint64(6) << updated << false;
    QTest::newRow("another update time") << ""
                                         << "S1" << qint64(5) << "2026-12-21 17:40:13" << false;
    QTest::newRow("no update time read") << ""
                                         << "S1" << qint64(5) << "" << false;
    QTest::newRow("no version code read") << ""
                                          << "S1" << qint64(-1) << updated << false;
    // S2 has a record, but with version code 6, so asking for 5 also shows that S1's record does
    // not answer for it.
    QTest::newRow("another headset") << ""
                                     << "S2" << qint64(5) << updated << false;
    QTest::newRow("no headset") << ""
                                << "" << qint64(5) << updated << false;
    QTest::newRow("after a failed install there") << "forget S1"
                                                  << "S1" << qint64(5) << updated << false;
    QTest::newRow("after a failed install elsewhere") << "forget S2"
                                                      << "S1" << qint64(5) << updated << true;
    // A later record takes the place of the first: its fields are the ones that match.
    QTest::newRow("replaced by a later install: the first time")
        << "again"
        << "S1" << qint64(5) << updated << false;
    QTest::newRow("replaced by a later install: its own time")
        << "again"
        << "S1" << qint64(5) << "2026-12-21 17:41:00" << true;
}

// The two records carry different digests, so an answer from the wrong headset would show in the
// comparison.
void TestHeldPackages::matching()
{
    QFETCH(QString, between);
    QFETCH(QString, serial);
    QFETCH(qint64, versionCode);
    QFETCH(QString, lastUpdateTime);
    QFETCH(bool, answers);

    HeldPackages held;
    held.remember("S1", {5, updated, digest, FileIdentity()});
    held.remember("S2", {6, updated, QString(64, QLatin1Char('b')), FileIdentity()});
    // "forget " is seven characters long, so mid(7) of "forget S2" leaves "S2".
    if (between.startsWith("forget ")) {
        held.forget(between.mid(7));
    } else if (between == "again") {
        held.remember("S1", {5, "2026-12-21 17:41:00", digest, sentFile()});
    }

    const std::optional<HeldPackage> found = held.matching(serial, versionCode, lastUpdateTime);
    QCOMPARE(found.has_value(), answers);
    // A failed QCOMPARE returns from the slot, so found holds a value whenever this branch runs.
    if (answers) {
        QCOMPARE(found->sha256, digest);
        QCOMPARE(found->versionCode, versionCode);
        QCOMPARE(found->lastUpdateTime, lastUpdateTime);
    }
}

// A record needs an update time, a version code, and either a digest or the identity of the file
// sent.
void TestHeldPackages::recordsThatCouldNeverAnswerAreNotKept_data()
{
    QTest::addColumn<qint64>("versionCode");
    QTest::addColumn<QString>("lastUpdateTime");
    QTest::addColumn<QString>("sha256");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("kept");

    QTest::newRow("digest") << qint64(5) << updated << digest << false << true;
    // The file's identity alone is enough; the digest then comes back empty.
    QTest::newRow("the file sent, its digest not yet known")
        << qint64(5) << updated << QString() << true << true;
    QTest::newRow("neither digest nor file") << qint64(5) << updated << QString() << false << false;
    // Digest and file are both given here and in the next row, and still do not make up for the
    // missing field.
    QTest::newRow("no update time") << qint64(5) << QString() << digest << true << false;
    QTest::newRow("no version code") << qint64(-1) << updated << digest << true << false;
}

// Such a record also takes the place of an older one, which no longer tells the truth.
void TestHeldPackages::recordsThatCouldNeverAnswerAreNotKept()
{
    QFETCH(qint64, versionCode);
    QFETCH(QString, lastUpdateTime);
    QFETCH(QString, sha256);
    QFETCH(bool, sent);
    QFETCH(bool, kept);

    HeldPackages held;
    held.remember("S1", {5, updated, digest, FileIdentity()});
    held.remember("S1", {versionCode, lastUpdateTime, sha256, sent ? sentFile() : FileIdentity()});

    // The question fits the first record exactly. Finding nothing therefore proves two things: the
    // second record was not kept, and the first is gone.
    const std::optional<HeldPackage> found = held.matching("S1", 5, updated);
    QCOMPARE(found.has_value(), kept);
    if (kept) {
        QCOMPARE(found->sha256, sha256);
        // Compared both ways: a record made without a file must not come back with one.
        QCOMPARE(found->sentFile == sentFile(), sent);
    }
}

QTEST_APPLESS_MAIN(TestHeldPackages)
#include "test_heldpackages.moc"
