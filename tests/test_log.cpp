// The activity log: how one line is made, and where lines go in the dialog's log.

#include "CVormixOculusQuest.h"
#include "deliveredfolder.h"
#include "logview.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void lineShowsMessageAsWritten_data();
    void lineShowsMessageAsWritten();
    void linesStackInOrder();
    void newLinesGoToTheEndAndLeaveTheSelectionAlone();
    void viewFollowsTheNewestLine();
};

void TestLog::lineShowsMessageAsWritten_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    const int info = int(LogLevel::Info);
    const int error = int(LogLevel::Error);
    QTest::newRow("plain") << info << "Starting Verado Zovav Odavevi"
                           << "Starting Verado Zovav Odavevi";
    QTest::newRow("place marker") << info << "100%1 done %2"
                                  << "100%1 done %2";
    QTest::newRow("tag") << error << "Error installing Package: <b>bold</b><br>"
                         << "Error installing Package: <b>bold</b><br>";
    QTest::newRow("hidden markup") << error << "<font color=#2d2d2d>hidden</font> shown"
                                   << "<font color=#2d2d2d>hidden</font> shown";
    QTest::newRow("entity") << error << "a &amp; b & c"
                            << "a &amp; b & c";
    QTest::newRow("two lines") << error << "Error installing Package: first\nsecond\n"
                               << "Error installing Package: first second ";
    QTest::newRow("runs of blanks") << info << "a   \r\n\t  b"
                                    << "a b";
}

void TestLog::lineShowsMessageAsWritten()
{
    QFETCH(int, level);
    QFETCH(QString, message);

    QTextDocument document;
    QTextCursor(&document).insertHtml(makeLogLine(LogLevel(level), message));

    const QList<LogLine> lines = logLines(&document);
    QCOMPARE(lines.size(), 1);
    QTEST(lines[0].text, "shown");
    QCOMPARE(lines[0].colour, LogLevel(level) == LogLevel::Error ? errorColour : infoColour);
}

// Without adb, each Install click writes one line and runs nothing: a quiet way to add lines.
void TestLog::linesStackInOrder()
{
    DeliveredFolder folder(DeliveredFolder::Apk);
    folder.enter();
    CVormixOculusQuest dialog;
    auto* install = dialog.findChild<QPushButton*>("installPushButton");
    install->click();
    install->click();

    QCOMPARE(logTexts(&dialog),
             QStringList({"Starting Verado Zovav Odavevi", "Error: Cannot find adb",
                          "Error: Cannot find adb", "Error: Cannot find adb"}));
}

void TestLog::newLinesGoToTheEndAndLeaveTheSelectionAlone()
{
    DeliveredFolder folder(DeliveredFolder::Nothing);
    folder.enter();
    CVormixOculusQuest dialog;
    auto* log = dialog.findChild<QTextEdit*>("logTextEdit");
    auto* install = dialog.findChild<QPushButton*>("installPushButton");

    // The user selects "Verado" in the first line.
    QTextCursor selection(log->document());
    selection.setPosition(9);
    selection.setPosition(15, QTextCursor::KeepAnchor);
    log->setTextCursor(selection);
    QCOMPARE(log->textCursor().selectedText(), QString("Verado"));

    install->click();
    QCOMPARE(log->textCursor().selectedText(), QString("Verado"));

    // Then clicks into the middle of the first line.
    QTextCursor inside(log->document());
    inside.setPosition(4);
    log->setTextCursor(inside);
    install->click();

    QCOMPARE(logTexts(&dialog),
             QStringList({"Starting Verado Zovav Odavevi", "Error: Cannot find adb",
                          "Error: Cannot find Vormix VR Viewer APK", "Error: Cannot find adb",
                          "Error: Cannot find adb"}));
    QCOMPARE(log->textCursor().position(), 4);
}

void TestLog::viewFollowsTheNewestLine()
{
    DeliveredFolder folder(DeliveredFolder::Apk);
    folder.enter();
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* log = dialog.findChild<QTextEdit*>("logTextEdit");
    auto* install = dialog.findChild<QPushButton*>("installPushButton");

    // The cursor stays at the top, where the user clicked; the view must still follow the end.
    log->setTextCursor(QTextCursor(log->document()));
    for (int i = 0; i < 60; ++i) {
        install->click();
    }
    QScrollBar* scrollBar = log->verticalScrollBar();
    QVERIFY(scrollBar->maximum() > 0);
    QCOMPARE(scrollBar->value(), scrollBar->maximum());
    QCOMPARE(logTexts(&dialog).size(), 62);
}

QTEST_MAIN(TestLog)
#include "test_log.moc"
