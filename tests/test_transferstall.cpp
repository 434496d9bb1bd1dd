// When an install's transfer counts as stalled: looks at adb's read position over time.
#include "transferstall.h"

#include <QtTest>

using Look = QPair<qint64, qint64>; // milliseconds, position
Q_DECLARE_METATYPE(QList<Look>)

class TestTransferStall : public QObject
{
    Q_OBJECT

private slots:
    void stalled_data();
    void stalled();
};

void TestTransferStall::stalled_data()
{
    QTest::addColumn<QList<Look>>("looks");
    QTest::addColumn<bool>("stalledAtLast");
    const qint64 s = 1000;
    QTest::newRow("moving") << QList<Look>{{0, 0}, {10 * s, 100}, {40 * s, 200}} << false;
    QTest::newRow("still for 30 s short of the end")
        << QList<Look>{{0, 0}, {5 * s, 300}, {35 * s, 300}} << true;
    QTest::newRow("still for just under 30 s")
        << QList<Look>{{0, 0}, {5 * s, 300}, {35 * s - 1, 300}} << false;
    QTest::newRow("everything read: the headset may take its time")
        << QList<Look>{{0, 0}, {5 * s, 1000}, {600 * s, 1000}} << false;
    QTest::newRow("unreadable after a move counts as still")
        << QList<Look>{{0, 0}, {5 * s, 300}, {20 * s, -1}, {35 * s, -1}} << true;
    QTest::newRow("never opened") << QList<Look>{{0, -1}, {30 * s, -1}} << true;
    QTest::newRow("a move resets the limit")
        << QList<Look>{{0, 0}, {29 * s, 0}, {30 * s, 1}, {59 * s, 1}} << false;
}

void TestTransferStall::stalled()
{
    QFETCH(QList<Look>, looks);
    QFETCH(bool, stalledAtLast);
    TransferStall stall(1000);
    bool last = false;
    for (const Look& look : looks) {
        last = stall.stalledAt(look.first, look.second);
    }
    QCOMPARE(last, stalledAtLast);
}

QTEST_GUILESS_MAIN(TestTransferStall)
#include "test_transferstall.moc"
