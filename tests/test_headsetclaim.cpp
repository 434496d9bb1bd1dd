// One flow per headset across copies of the program: the claim's lock files.
#include "headsetclaim.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

class TestHeadsetClaim : public QObject
{
    Q_OBJECT

private slots:
    void oneHolderPerSerial();
    void aDeadHoldersLockIsTakenOver();
    void noFolderDoesNotStopTheFlow();
    void lockNames_data();
    void lockNames();
};

void TestHeadsetClaim::oneHolderPerSerial()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    HeadsetClaim first(folder.path());
    HeadsetClaim second(folder.path());
    QVERIFY(first.take("127.0.0.1:5555"));
    QVERIFY(first.isHeld());
    // Also within one process: two flows of one copy on one headset are refused the same way.
    QVERIFY(!second.take("127.0.0.1:5555"));
    QVERIFY(!second.isHeld());
    QCOMPARE(second.holderProcessId(), qint64(::getpid()));
    QVERIFY(second.take("127.0.0.1:5556"));
    QCOMPARE(second.serial(), QStringLiteral("127.0.0.1:5556"));
    // Taking another serial lets the first one go.
    QVERIFY(first.take("R58M"));
    QVERIFY(second.take("127.0.0.1:5555"));
    second.release();
    QVERIFY(!second.isHeld());
    {
        HeadsetClaim third(folder.path());
        QVERIFY(third.take("127.0.0.1:5555"));
    }
    // Gone with its owner.
    QVERIFY(second.take("127.0.0.1:5555"));
}

void TestHeadsetClaim::aDeadHoldersLockIsTakenOver()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A process that has ended: its id names no process of this user any more.
    QProcess ended;
    ended.start("true", QStringList());
    QVERIFY(ended.waitForStarted());
    const qint64 deadPid = ended.processId();
    QVERIFY(ended.waitForFinished());
    QFile lock(folder.path() + '/' + HeadsetClaim::lockName("S1"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(deadPid) + "\nVormixOculusQuest\n" +
               QSysInfo::machineHostName().toUtf8() + '\n');
    lock.close();
    HeadsetClaim claim(folder.path());
    QVERIFY(claim.take("S1"));
}

void TestHeadsetClaim::noFolderDoesNotStopTheFlow()
{
    HeadsetClaim claim(QStringLiteral("/nonexistent/vormix"));
    QVERIFY(claim.take("S1"));
    QVERIFY(claim.isHeld());
}

void TestHeadsetClaim::lockNames_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("name");
    QTest::newRow("usb") << "1WMHH812345678"
                         << "vormix-oculus-quest-headset-1WMHH812345678.lock";
    QTest::newRow("network") << "192.168.1.20:5555"
                             << "vormix-oculus-quest-headset-192.168.1.20%3A5555.lock";
    QTest::newRow("a slash and a blank") << "a/b c"
                                         << "vormix-oculus-quest-headset-a%2Fb%20c.lock";
    QTest::newRow("percent itself") << "a%3A"
                                    << "vormix-oculus-quest-headset-a%253A.lock";
}

void TestHeadsetClaim::lockNames()
{
    QFETCH(QString, serial);
    QFETCH(QString, name);
    QCOMPARE(HeadsetClaim::lockName(serial), name);
    QVERIFY(!name.contains('/'));
}

QTEST_GUILESS_MAIN(TestHeadsetClaim)
#include "test_headsetclaim.moc"
