#include "runprogress.h"
#include "transferprogress.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Counts the paints of a widget and of everything in it.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The row under the buttons while a run has no share to show: words and the time so far, and
// no bar that the toolkit animates without end.
class TestRunProgress : public QObject
{
    Q_OBJECT

private slots:
    void quietWithoutAShare_data();
    void quietWithoutAShare();
    void tellsThatTheWindowCloses_data();
    void tellsThatTheWindowCloses();
};

void TestRunProgress::quietWithoutAShare_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("words");
    QTest::newRow("a removal") << "removal"
                               << "Removing the viewer from the headset ... 0:0";
    QTest::newRow("an install whose package adb has not opened") << "not opened"
                                                                 << "Installing ... 0:0";
    QTest::newRow("an install whose package adb has read to the end")
        << "all read"
        << "Installing on the headset ... 0:0";
}

void TestRunProgress::quietWithoutAShare()
{
    QFETCH(QString, run);
    QFETCH(QString, words);

    QTemporaryDir dir;
    const QString package = dir.filePath("viewer.apk");
    QFile file(package);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(64 * 1024, 'x'));
    file.close();
    // A stand-in for adb: holding the package open, read to its end, until it is ended.
    QProcess reader;
    reader.start("sh",
                 {"-c", "exec 3<\"$0\"; cat <&3 >/dev/null; echo read; exec sleep 60", package});
    QVERIFY(reader.waitForReadyRead(10000));

    QWidget window;
    auto* row = new RunProgress(&window);
    window.resize(480, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The installer's samples, as often as it takes them.
    FileReadMeter meter(run == "all read" ? reader.processId() : QCoreApplication::applicationPid(),
                        package, file.size());
    QElapsedTimer clock;
    QTimer samples;
    QObject::connect(&samples, &QTimer::timeout, row,
                     [&] { row->showTransfer(meter.position(), file.size(), clock.elapsed()); });
    if (run == "removal") {
        row->beginRemoval();
    } else {
        row->beginInstall();
        clock.start();
        samples.start(250);
    }
    auto* label = row->findChild<QLabel*>("runProgressLabel");
    auto* bar = row->findChild<QProgressBar*>("runProgressBar");
    QVERIFY(label && bar);
    QTRY_VERIFY2(label->text().startsWith(words), qPrintable(label->text()));
    QVERIFY(row->isVisible());
    QVERIFY(!bar->isVisible());

    PaintCounter counter;
    row->installEventFilter(&counter);
    for (QWidget* child : row->findChildren<QWidget*>()) {
        child->installEventFilter(&counter);
    }
    QTest::qWait(2500);
    // Once a second the time, which a slow machine draws later, never more often; an animated bar
    // is drawn dozens of times a second.
    QVERIFY2(counter.paints <= 6, qPrintable(QString("%1 paints in 2.5 s").arg(counter.paints)));
    QVERIFY2(!label->text().endsWith("0:00"), qPrintable(label->text()));

    samples.stop();
    row->finish();
    reader.kill();
    reader.waitForFinished();
}

void TestRunProgress::tellsThatTheWindowCloses_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("tip");
    QTest::newRow("during a removal") << "removal"
                                      << "Removing the viewer from the headset ... 0:0";
    QTest::newRow("during a click's short step") << "wait"
                                                 << "Asking the headset ... 0:0";
    QTest::newRow("during a transfer") << "transfer"
                                       << "50 %";
    // Between two steps the row shows no step that is not running.
    QTest::newRow("between steps") << ""
                                   << "";
    QTest::newRow("a removal after being told") << "removal later"
                                                << "Removing the viewer from the headset ... 0:0";
}

// Once the window was asked to close, the row says so whatever the run shows, and keeps the
// step in its tooltip.
void TestRunProgress::tellsThatTheWindowCloses()
{
    QFETCH(QString, step);
    QFETCH(QString, tip);

    QWidget window;
    auto* row = new RunProgress(&window);
    window.resize(480, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (step == "removal") {
        row->beginRemoval();
    } else if (step == "wait") {
        row->beginWait("Asking the headset ...", 5000);
    } else if (step == "transfer") {
        row->beginInstall();
    }
    row->tellClosing();
    if (step == "transfer") {
        // A sample after the note: the share goes to the tooltip, the note stays.
        row->showTransfer(512, 1024, 1000);
    }
    if (step == "removal later") {
        row->finish();
        row->beginRemoval();
    }
    auto* label = row->findChild<QLabel*>("runProgressLabel");
    QVERIFY(row->isVisible());
    QVERIFY2(label->text().startsWith("Closing once the outcome is in the log ... 0:0"),
             qPrintable(label->text()));
    QVERIFY2(tip.isEmpty() ? label->toolTip().isEmpty() : label->toolTip().startsWith(tip),
             qPrintable(label->toolTip()));
}

QTEST_MAIN(TestRunProgress)
#include "test_runprogress.moc"
