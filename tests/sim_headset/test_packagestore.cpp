// The headset's list of installed packages and the file that mirrors it.
#include "packagestore.h"
#include "simtest.h"

#include <QtTest>

using namespace sim;
using namespace simtest;

class TestPackageStore : public QObject
{
    Q_OBJECT

private slots:
    void packagesFile();
    void versionsFile();
    void installTimes();
};

void TestPackageStore::packagesFile()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("packages.txt"));
    {
        PackageStore missing(file.toStdString());
        QVERIFY(missing.names().empty());
        QVERIFY(!missing.remove("com.a.one"));
        QVERIFY2(!QFile::exists(file), "nothing changed, nothing written");
        missing.add("com.a.one");
    }
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("com.a.one\n"));
    written.close();

    QVERIFY(written.open(QIODevice::WriteOnly));
    written.write("  com.b.two \r\n\n\ncom.a.one\n");
    written.close();
    PackageStore store(file.toStdString());
    QCOMPARE(sorted(store.names()), (QStringList{"com.a.one", "com.b.two"}));
    QVERIFY(store.remove("com.a.one"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("com.b.two\n"));
}

void TestPackageStore::versionsFile()
{
    QTemporaryDir tmp;
    const QString names = tmp.filePath(QStringLiteral("packages"));
    const QString versions = tmp.filePath(QStringLiteral("versions"));
    QFile seed(names);
    QVERIFY(seed.open(QIODevice::WriteOnly));
    seed.write("com.a.one\ncom.b.two\ncom.c.three\n");
    seed.close();
    QFile seedVersions(versions);
    QVERIFY(seedVersions.open(QIODevice::WriteOnly));
    seedVersions.write("com.a.one versionCode=7 minSdk=26 versionName=2.0 beta  \n"
                       "com.b.two versionCode=x targetSdk=30\n"
                       "com.gone.away versionCode=9\n");
    seedVersions.close();

    PackageStore store(names.toStdString(), versions.toStdString());
    const PackageVersion one = store.version("com.a.one");
    QCOMPARE(one.versionCode, uint64_t(7));
    QCOMPARE(one.minSdk, 26);
    QCOMPARE(one.targetSdk, 29);
    QCOMPARE(one.versionName, std::string("2.0 beta"));
    // A field that is no number is passed over; the others stand.
    QCOMPARE(store.version("com.b.two").versionCode, uint64_t(1));
    QCOMPARE(store.version("com.b.two").targetSdk, 30);
    QCOMPARE(store.version("com.c.three").versionName, std::string("1.0"));
    QVERIFY(!store.contains("com.gone.away"));

    store.add("com.c.three", PackageVersion{3, "", 21, 28, {}});
    QVERIFY(store.remove("com.a.one"));
    QFile names2(names);
    QVERIFY(names2.open(QIODevice::ReadOnly));
    QCOMPARE(names2.readAll(), QByteArray("com.b.two\ncom.c.three\n"));
    QFile written(versions);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(),
             QByteArray("com.b.two versionCode=1 minSdk=23 targetSdk=30 versionName=1.0\n"
                        "com.c.three versionCode=3 minSdk=21 targetSdk=28 versionName=\n"));
    const PackageStore again(names.toStdString(), versions.toStdString());
    QCOMPARE(again.version("com.c.three").versionCode, uint64_t(3));
    QCOMPARE(again.version("com.c.three").versionName, std::string());
}

// Kept in memory, as the package manager's dump prints them: a replace keeps the first install's
// time and moves the last update's.
void TestPackageStore::installTimes()
{
    QTemporaryDir tmp;
    const QString names = tmp.filePath(QStringLiteral("packages"));
    QFile seed(names);
    QVERIFY(seed.open(QIODevice::WriteOnly));
    seed.write("com.a.one\n");
    seed.close();
    const int64_t before = QDateTime::currentSecsSinceEpoch();
    PackageStore store(names.toStdString());
    const PackageTimes found = store.times("com.a.one");
    QVERIFY(found.firstInstall >= before);
    QCOMPARE(found.lastUpdate, found.firstInstall);

    store.add("com.b.two");
    const PackageTimes added = store.times("com.b.two");
    QVERIFY(added.firstInstall >= found.firstInstall);
    QVERIFY(added.firstInstall <= QDateTime::currentSecsSinceEpoch());
    QCOMPARE(added.lastUpdate, added.firstInstall);

    store.add("com.a.one", PackageVersion{2, "2.0", 23, 29, {}});
    const PackageTimes replaced = store.times("com.a.one");
    QCOMPARE(replaced.firstInstall, found.firstInstall);
    QVERIFY(replaced.lastUpdate >= added.lastUpdate);
    QVERIFY(replaced.lastUpdate <= QDateTime::currentSecsSinceEpoch());

    QVERIFY(store.remove("com.a.one"));
    QCOMPARE(store.times("com.a.one").lastUpdate, int64_t(0));
}

QTEST_GUILESS_MAIN(TestPackageStore)
#include "test_packagestore.moc"
