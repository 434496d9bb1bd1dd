// What stops an install before the transfer, and that an unread figure stops nothing.
#include "installobstacles.h"

#include <QtTest>

Q_DECLARE_METATYPE(InstallObstacle)
Q_DECLARE_METATYPE(InstallFigures)

class TestInstallObstacles : public QObject
{
    Q_OBJECT

private slots:
    void obstacles_data();
    void obstacles();
};

void TestInstallObstacles::obstacles_data()
{
    QTest::addColumn<InstallFigures>("figures");
    QTest::addColumn<InstallObstacle>("obstacle");

    InstallFigures fine;
    fine.shippedVersionCode = 10;
    fine.shippedMinSdk = 23;
    fine.packageBytes = 100 << 20;
    fine.installedVersionCode = 9;
    fine.headsetSdk = 29;
    fine.headsetFreeBytes = 200 << 20;
    QTest::newRow("older installed, room for twice the package") << fine << InstallObstacle::None;

    InstallFigures same = fine;
    same.installedVersionCode = 10;
    QTest::newRow("the same version") << same << InstallObstacle::None;

    InstallFigures newer = fine;
    newer.installedVersionCode = 11;
    QTest::newRow("newer installed") << newer << InstallObstacle::NewerInstalled;

    InstallFigures old = fine;
    old.headsetSdk = 22;
    QTest::newRow("system older than the package's minimum")
        << old << InstallObstacle::SystemTooOld;

    InstallFigures full = fine;
    full.headsetFreeBytes = (200 << 20) - 1;
    QTest::newRow("one byte short of twice the package") << full << InstallObstacle::TooLittleSpace;

    InstallFigures all = fine;
    all.installedVersionCode = 11;
    all.headsetSdk = 22;
    all.headsetFreeBytes = 0;
    QTest::newRow("everything at once: the version first")
        << all << InstallObstacle::NewerInstalled;

    InstallFigures unknown = all;
    unknown.installedVersionCode = -1;
    unknown.headsetSdk = -1;
    unknown.headsetFreeBytes = -1;
    QTest::newRow("the headset's figures unread") << unknown << InstallObstacle::None;

    InstallFigures unread = all;
    unread.shippedVersionCode = -1;
    unread.shippedMinSdk = -1;
    unread.packageBytes = -1;
    QTest::newRow("the package's figures unread") << unread << InstallObstacle::None;

    InstallFigures none;
    QTest::newRow("nothing known") << none << InstallObstacle::None;
}

void TestInstallObstacles::obstacles()
{
    QFETCH(InstallFigures, figures);
    QFETCH(InstallObstacle, obstacle);
    QCOMPARE(firstInstallObstacle(figures), obstacle);
}

QTEST_GUILESS_MAIN(TestInstallObstacles)
#include "test_installobstacles.moc"
