// How an install's progress is measured: the read position that /proc tells for adb's descriptor
// of the package, and the share, speed and time left made from it.

#include "adbwords.h"
#include "transferprogress.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestProgress : public QObject
{
    Q_OBJECT

private slots:
    void fdinfo_data();
    void fdinfo();
    void readPositionOfAnOpenFile();
    void estimate_data();
    void estimate();
    void speedFollowsTheRecentPace();
};

void TestProgress::fdinfo_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("position");

    QTest::newRow("Linux 6") << QByteArray("pos:\t4194304\nflags:\t0100000\nmnt_id:\t29\n"
                                           "ino:\t1312\n")
                             << qint64(4194304);
    QTest::newRow("start") << QByteArray("pos:\t0\nflags:\t02\n") << qint64(0);
    QTest::newRow("beyond 4 GiB") << QByteArray("pos:\t5000000000\n") << qint64(5000000000);
    QTest::newRow("pos not first") << QByteArray("flags:\t02\npos:\t17\n") << qint64(17);
    QTest::newRow("no pos") << QByteArray("flags:\t02\nmnt_id:\t29\n") << qint64(-1);
    QTest::newRow("nothing") << QByteArray() << qint64(-1);
    QTest::newRow("not a number") << QByteArray("pos:\tmany\n") << qint64(-1);
    QTest::newRow("negative") << QByteArray("pos:\t-5\n") << qint64(-1);
}

void TestProgress::fdinfo()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, position);
    QCOMPARE(fdinfoPosition(text), position);
}

// This very process stands in for adb: it opens the file, reads some, and the meter follows,
// also when it was given the path through a link.
void TestProgress::readPositionOfAnOpenFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("package.apk");
    QFile make(path);
    QVERIFY(make.open(QIODevice::WriteOnly));
    make.write(QByteArray(10000, 'x'));
    make.close();
    QVERIFY(QFile::link(path, dir.filePath("link.apk")));

    const qint64 self = QCoreApplication::applicationPid();
    FileReadMeter meter(self, dir.filePath("link.apk"), 10000);
    QCOMPARE(meter.position(), qint64(-1)); // not open yet

    QFile reader(path);
    QVERIFY(reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    QCOMPARE(reader.read(2500).size(), 2500);
    QCOMPARE(meter.position(), qint64(2500));
    QCOMPARE(reader.read(10000).size(), 7500);
    QCOMPARE(meter.position(), qint64(10000));
    QVERIFY(findFileDescriptor(self, QFileInfo(path).canonicalFilePath()) >= 0);

    reader.close();
    QCOMPARE(meter.position(), qint64(-1));
}

void TestProgress::estimate_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QList<qint64>>("samples"); // pairs of milliseconds and bytes sent
    QTest::addColumn<int>("percent");
    QTest::addColumn<qint64>("secondsLeft");
    QTest::addColumn<QString>("text");

    const qint64 mib = 1024 * 1024;
    QTest::newRow("first sample: no speed yet")
        << 64 * mib << QList<qint64>{0, 4 * mib} << 6 << qint64(-1) << "4.0 of 64.0 MiB";
    QTest::newRow("steady 8 MiB/s")
        << 64 * mib << QList<qint64>{0, 0, 1000, 8 * mib, 2000, 16 * mib} << 25 << qint64(6)
        << "16.0 of 64.0 MiB, 8.0 MiB/s, 0:06 left";
    QTest::newRow("one byte short is not 100 %")
        << 1000 * mib << QList<qint64>{0, 0, 1000, 1000 * mib - 1} << 99 << qint64(1)
        << "1000.0 of 1000.0 MiB, 1000.0 MiB/s, 0:01 left";
    QTest::newRow("all of it") << 10 * mib << QList<qint64>{0, 0, 2000, 10 * mib} << 100
                               << qint64(0) << "10.0 of 10.0 MiB, 5.0 MiB/s, 0:00 left";
    QTest::newRow("stalled") << 10 * mib << QList<qint64>{0, mib, 1000, mib} << 10 << qint64(-1)
                             << "1.0 of 10.0 MiB";
    QTest::newRow("an hour and more left")
        << 4096 * mib << QList<qint64>{0, 0, 1000, mib} << 0 << qint64(4095)
        << "1.0 of 4096.0 MiB, 1.0 MiB/s, 68:15 left";
}

void TestProgress::estimate()
{
    QFETCH(qint64, total);
    QFETCH(QList<qint64>, samples);
    QFETCH(int, percent);
    QFETCH(qint64, secondsLeft);
    QFETCH(QString, text);

    TransferEstimate estimate(total);
    for (int i = 0; i + 1 < samples.size(); i += 2) {
        estimate.sample(samples[i], samples[i + 1]);
    }
    QCOMPARE(estimate.percent(), percent);
    QCOMPARE(estimate.secondsLeft(), secondsLeft);
    QCOMPARE(transferText(estimate), text);
}

// After a fast start the cable slows down: within a few seconds the speed is the new one.
void TestProgress::speedFollowsTheRecentPace()
{
    const qint64 mib = 1024 * 1024;
    TransferEstimate estimate(1000 * mib);
    qint64 sent = 0;
    for (qint64 ms = 0; ms <= 5000; ms += 250) {
        estimate.sample(ms, sent);
        sent += 10 * mib / 4; // 10 MiB/s
    }
    for (qint64 ms = 5250; ms <= 12000; ms += 250) {
        sent += mib / 4; // 1 MiB/s
        estimate.sample(ms, sent);
    }
    QVERIFY2(estimate.bytesPerSecond() > 0.9 * mib && estimate.bytesPerSecond() < 1.1 * mib,
             qPrintable(QString::number(estimate.bytesPerSecond() / mib)));
}

QTEST_GUILESS_MAIN(TestProgress)
#include "test_progress.moc"
