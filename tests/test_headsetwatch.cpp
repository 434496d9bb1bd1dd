// When a long run is stopped because its headset went away: sequences of tracking events on a
// clock of the test's own, so that no case waits or depends on timing.

#include "headsetwatch.h"

#include <QSignalSpy>
#include <QTest>
#include <limits>

namespace {

// "S1=device S2=offline": a listing.
QList<DeviceLine> listingOf(const QStringList& words)
{
    QList<DeviceLine> devices;
    for (const QString& word : words) {
        const int equals = word.indexOf('=');
        devices.append({word.left(equals), word.mid(equals + 1), QString(), QString()});
    }
    return devices;
}

QString verdictName(HeadsetWatch::Verdict verdict)
{
    switch (verdict) {
    case HeadsetWatch::Verdict::None:
        return "none";
    case HeadsetWatch::Verdict::HeadsetGone:
        return "gone";
    case HeadsetWatch::Verdict::ServerStopped:
        return "server";
    }
    return QString();
}

} // namespace

class TestHeadsetWatch : public QObject
{
    Q_OBJECT

private slots:
    void sequence_data();
    void sequence();
    void timerFollowsTheWatch();
};

// Each step: "TIME EVENT ARGS". Events: begin SERIAL LISTING... (the tracking sees LISTING),
// begin-blind SERIAL LISTING..., list LISTING..., blind, gone (the server went), end.
void TestHeadsetWatch::sequence_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<qint64>("stopAt"); // -1: never
    QTest::addColumn<QString>("verdict");

    QTest::newRow("away for the grace time")
        << QStringList{"0 begin S1 S1=device", "1000 list"} << qint64(6000) << "gone";
    QTest::newRow("back just in time")
        << QStringList{"0 begin S1 S1=device", "1000 list", "5999 list S1=device", "60000 end"}
        << qint64(-1) << "none";
    // The status line says "more than one device" throughout; the listings still count.
    QTest::newRow("offline beside a second device")
        << QStringList{"0 begin S1 S1=device S2=device", "1000 list S1=offline S2=device"}
        << qint64(6000) << "gone";
    QTest::newRow("missing beside a second device")
        << QStringList{"0 begin S1 S1=device S2=device", "1000 list S2=device"} << qint64(6000)
        << "gone";
    QTest::newRow("not ready counts as away")
        << QStringList{"0 begin S1 S1=device", "1000 list S1=unauthorized"} << qint64(6000)
        << "gone";
    QTest::newRow("repeated listings keep the first moment")
        << QStringList{"0 begin S1 S1=device", "1000 list", "2000 list S2=device",
                       "4000 list S1=offline"}
        << qint64(6000) << "gone";
    QTest::newRow("back and away again starts anew")
        << QStringList{"0 begin S1 S1=device", "1000 list", "3000 list S1=device", "4000 list"}
        << qint64(9000) << "gone";
    QTest::newRow("blind holds the time")
        << QStringList{"0 begin S1 S1=device", "1000 list", "3000 blind", "60000 list"}
        << qint64(63000) << "gone";
    QTest::newRow("blind past the deadline, still away after")
        << QStringList{"0 begin S1 S1=device", "1000 list", "5500 blind", "9000 list"}
        << qint64(9500) << "gone";
    QTest::newRow("back while blind")
        << QStringList{"0 begin S1 S1=device", "1000 list", "3000 blind", "10000 list S1=device",
                       "60000 end"}
        << qint64(-1) << "none";
    // The tracking died right after the headset left and came back.
    QTest::newRow("blind after coming back")
        << QStringList{"0 begin S1 S1=device", "1000 list", "2000 list S1=device", "2100 blind",
                       "60000 end"}
        << qint64(-1) << "none";
    QTest::newRow("away first seen after blindness")
        << QStringList{"0 begin S1 S1=device", "500 blind", "20000 list"} << qint64(25000)
        << "gone";
    // adb waits for good for a headset that is not there: the first listing starts the time.
    QTest::newRow("not tracking when the run began")
        << QStringList{"0 begin-blind S1 S1=device", "1000 list", "60000 end"} << qint64(6000)
        << "gone";
    QTest::newRow("not tracking when the run began, then listed ready")
        << QStringList{"0 begin-blind S1", "1000 list S1=device", "60000 end"} << qint64(-1)
        << "none";
    QTest::newRow("headset not ready when the run began")
        << QStringList{"0 begin S1 S1=unauthorized", "1000 list", "60000 end"} << qint64(5000)
        << "gone";
    QTest::newRow("run without a serial")
        << QStringList{"0 begin  S1=device", "1000 list", "60000 end"} << qint64(-1) << "none";
    QTest::newRow("server went, not the headset")
        << QStringList{"0 begin S1 S1=device", "1000 gone", "60000 end"} << qint64(-1) << "server";
    QTest::newRow("server went while the headset was away")
        << QStringList{"0 begin S1 S1=device", "1000 list", "2000 gone", "60000 end"} << qint64(-1)
        << "server";
    QTest::newRow("run ended before the grace time")
        << QStringList{"0 begin S1 S1=device", "1000 list", "3000 end"} << qint64(-1) << "none";
}

void TestHeadsetWatch::sequence()
{
    QFETCH(QStringList, steps);
    QFETCH(qint64, stopAt);
    QFETCH(QString, verdict);

    HeadsetWatch watch;
    qint64 stoppedAt = -1;
    int stops = 0;
    // Lets the clock run to the given moment, firing the deadline if it falls before.
    const auto runUntil = [&](qint64 moment) {
        const qint64 deadline = watch.deadline();
        if (deadline < 0 || deadline > moment) {
            return;
        }
        QVERIFY(!watch.expire(deadline - 1));
        if (watch.expire(deadline)) {
            stoppedAt = deadline;
            ++stops;
        }
        QVERIFY(!watch.expire(moment));
    };
    for (const QString& step : steps) {
        const QStringList words = step.split(' ');
        const qint64 now = words.at(0).toLongLong();
        const QString event = words.at(1);
        runUntil(now);
        if (event == "begin" || event == "begin-blind") {
            watch.beginRun(words.at(2), event == "begin", listingOf(words.mid(3)), now);
        } else if (event == "list") {
            watch.listed(listingOf(words.mid(2)), now);
        } else if (event == "blind") {
            watch.blind(now);
        } else if (event == "gone") {
            watch.serverGone(now);
        } else if (event == "end") {
            watch.endRun();
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }
    runUntil(std::numeric_limits<qint64>::max());
    QCOMPARE(stoppedAt, stopAt);
    QVERIFY(stops <= 1);
    QCOMPARE(verdictName(watch.verdict()), verdict);
}

// The timer is set to the time that remains (and the one millisecond that a clock of whole ones
// may have lost), holds while blind, and an early firing stops nothing; the clock is the test's.
void TestHeadsetWatch::timerFollowsTheWatch()
{
    qint64 now = 100000;
    RunHeadsetWatch watch;
    watch.setClock([&now] { return now; });
    QSignalSpy stops(&watch, &RunHeadsetWatch::stopRun);
    const QList<DeviceLine> ready{{"S1", "device", QString(), QString()}};

    watch.beginRun("S1", true, ready);
    QCOMPARE(watch.pendingMs(), -1);
    watch.listed({});
    QCOMPARE(watch.pendingMs(), 5001);
    now += 2000;
    watch.blind();
    QCOMPARE(watch.pendingMs(), -1);
    now += 30000;
    watch.listed({{"S2", "device", QString(), QString()}});
    QCOMPARE(watch.pendingMs(), 3001);
    now += 2000;
    watch.onTimeout(); // a second early
    QCOMPARE(stops.count(), 0);
    QCOMPARE(watch.pendingMs(), 1001);
    now += 1000;
    watch.onTimeout();
    QCOMPARE(stops.count(), 1);
    QCOMPARE(watch.pendingMs(), -1);
    QCOMPARE(watch.state().verdict(), HeadsetWatch::Verdict::HeadsetGone);

    watch.beginRun("S1", true, ready);
    watch.listed({});
    watch.listed(ready);
    QCOMPARE(watch.pendingMs(), -1);
    watch.endRun();
    QCOMPARE(stops.count(), 1);
}

QTEST_GUILESS_MAIN(TestHeadsetWatch)
#include "test_headsetwatch.moc"
