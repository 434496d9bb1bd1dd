// The blocking adb runner, seen through the runs that use it.

#include "CVormixOculusQuest.h"
#include "adbtext.h"
#include "deliveredfolder.h"
#include "logview.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

class TestRunner : public QObject
{
    Q_OBJECT

private slots:
    void adbThatCannotStartYieldsNothing();
    void hungAdbIsStoppedAtTheLimit();
};

void TestRunner::adbThatCannotStartYieldsNothing()
{
    DeliveredFolder folder;
    folder.writePlan(oneHeadsetPlan("S1"));
    QVERIFY(QFile::setPermissions(folder.adbFile(), QFile::ReadOwner | QFile::WriteOwner));
    folder.enter();

    QElapsedTimer clock;
    clock.start();
    CVormixOculusQuest dialog;
    QVERIFY(clock.elapsed() < adbRunTimeoutMs);
    const ClickResult result = clickAndWatch(dialog, folder, "installPushButton");

    QCOMPARE(result.lines, QStringList{"Cannot find the Oculus Quest headset! -> Please make sure "
                                       "that it is connected and has USB debugging enabled."});
    QVERIFY(folder.journal().isEmpty());
}

// The one case that waits the real limit.
void TestRunner::hungAdbIsStoppedAtTheLimit()
{
    DeliveredFolder folder;
    // The click's first discovery hangs after one device line; a second would follow later.
    folder.writePlan(oneHeadsetPlan("S1") + "times=1\n" +
                     "run devices\nout=List of devices attached\\nS1\\tdevice\\n\n"
                     "late_out=S2\\tdevice\\n\ndelay=120000\ntimes=1\n" +
                     oneHeadsetPlan("S1") + "run -s S1 install\nout=Success\\n\n");
    folder.enter();
    CVormixOculusQuest dialog;

    QElapsedTimer clock;
    clock.start();
    const ClickResult result = clickAndWatch(dialog, folder, "installPushButton");
    const qint64 elapsed = clock.elapsed();

    QVERIFY2(elapsed >= adbRunTimeoutMs, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < 100000, qPrintable(QString::number(elapsed)));
    // Only what adb wrote before the limit counts, and the next runs read their own answers.
    QCOMPARE(result.lines, QStringList({"Installing package, please wait ...",
                                        "Package installed successfully!"}));
    QCOMPARE(result.runs.size(), 3);
    const QList<qint64> pids = folder.pids();
    QCOMPARE(pids.size(), 4);
    QVERIFY2(!processIsAlive(pids[1]), "the hung adb was stopped and reaped");
}

QTEST_MAIN(TestRunner)
#include "test_runner.moc"
