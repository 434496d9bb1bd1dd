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

QTEST_GUILESS_MAIN(TestPackageStore)
#include "test_packagestore.moc"
