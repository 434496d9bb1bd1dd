// The activity log: how one line is made, and where lines go in the dialog's log.

#include "CVormixOculusQuest.h"
#include "deliveredfolder.h"
#include "logline.h"
#include "logview.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void lineShowsMessageAsWritten_data();
    void lineShowsMessageAsWritten();
    void linesStackInOrder();
    void newLinesGoToTheEndAndLeaveTheSelectionAlone();
    void viewShowsWholeLinesAndTheNewest_data();
    void viewShowsWholeLinesAndTheNewest();
    void copyReportHoldsTheLogAndAdbWithoutWholeSerials();
};

void TestLog::lineShowsMessageAsWritten_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    const int info = int(LogLevel::Info);
    const int error = int(LogLevel::Error);
    QTest::newRow("plain") << info << "Starting Vormix Oculus Quest " VORMIX_VERSION
                           << "Starting Vormix Oculus Quest " VORMIX_VERSION;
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
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    auto* install = dialog.findChild<QPushButton*>("installPushButton");
    install->click();
    install->click();

    QCOMPARE(logTexts(&dialog),
             QStringList({"Starting Vormix Oculus Quest " VORMIX_VERSION, "Error: Cannot find adb",
                          "Error: Cannot find adb", "Error: Cannot find adb"}));
}

void TestLog::newLinesGoToTheEndAndLeaveTheSelectionAlone()
{
    DeliveredFolder folder(DeliveredFolder::Nothing);
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    auto* log = dialog.findChild<QTextEdit*>("logTextEdit");
    auto* install = dialog.findChild<QPushButton*>("installPushButton");

    // The user selects "Vormix" in the first line, after its left-to-right mark.
    QTextCursor selection(log->document());
    selection.setPosition(10);
    selection.setPosition(16, QTextCursor::KeepAnchor);
    log->setTextCursor(selection);
    QCOMPARE(log->textCursor().selectedText(), QString("Vormix"));

    install->click();
    QCOMPARE(log->textCursor().selectedText(), QString("Vormix"));

    // Then clicks into the middle of the first line.
    QTextCursor inside(log->document());
    inside.setPosition(4);
    log->setTextCursor(inside);
    install->click();

    QCOMPARE(logTexts(&dialog),
             QStringList({"Starting Vormix Oculus Quest " VORMIX_VERSION, "Error: Cannot find adb",
                          "Error: Cannot find Vormix VR Viewer APK", "Error: Cannot find adb",
                          "Error: Cannot find adb"}));
    QCOMPARE(log->textCursor().position(), 4);
}

namespace {

struct ViewLine
{
    qreal top;
    qreal bottom;
    int position; // of the line's first character
};

// Every laid-out line of the log, in the document's pixels.
QList<ViewLine> viewLines(const QTextDocument* document)
{
    QList<ViewLine> lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const qreal blockTop = document->documentLayout()->blockBoundingRect(block).top();
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            lines << ViewLine{blockTop + line.y(), blockTop + line.y() + line.height(),
                              block.position() + line.textStart()};
        }
    }
    return lines;
}

} // namespace

void TestLog::viewShowsWholeLinesAndTheNewest_data()
{
    QTest::addColumn<int>("content");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<int>("clicks");

    // Without adb each click adds one short line; with no headset, one that wraps; a refused
    // install, one taller than the view.
    const QString noHeadset = "run devices\nout=List of devices attached\\n\\n\n";
    QString refusal;
    for (int i = 0; i < 40; ++i) {
        refusal += QString("Failure [INSTALL_FAILED_%1: reason number %1 of many]\\n").arg(i);
    }
    QTest::newRow("short lines") << int(DeliveredFolder::Apk) << QString() << 60;
    QTest::newRow("wrapped lines") << int(DeliveredFolder::Both) << noHeadset << 7;
    QTest::newRow("newest taller than the view")
        << int(DeliveredFolder::Both)
        << oneHeadsetPlan("S1") + "run -s S1 install\nerr=" + refusal + "\nexit=1\n"
        << 3;
}

void TestLog::viewShowsWholeLinesAndTheNewest()
{
    QFETCH(int, content);
    QFETCH(QString, plan);
    QFETCH(int, clicks);
    DeliveredFolder folder(content);
    QVERIFY(folder.writePlan(plan));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(wakeUpEnded(dialog));
    auto* log = dialog.findChild<QTextEdit*>("logTextEdit");
    QScrollBar* scrollBar = log->verticalScrollBar();
    const QTextDocument* document = log->document();

    // At the window's size the log has room for five whole lines of text.
    const qreal lineHeight = viewLines(document).first().bottom - viewLines(document).first().top;
    const int viewHeight = log->viewport()->height();
    QVERIFY2(viewHeight >= 5 * lineHeight + document->documentMargin(),
             qPrintable(QString("%1 px for lines of %2 px").arg(viewHeight).arg(lineHeight)));

    // The cursor stays at the top, where the user clicked; the view must still follow the end.
    log->setTextCursor(QTextCursor(log->document()));
    for (int i = 0; i < clicks; ++i) {
        clickAndWatch(dialog, folder, "installPushButton");
        QApplication::processEvents();
        // The newest message: after the line break before the one that ends the log.
        const QString text = document->toPlainText();
        const int newestStart = text.lastIndexOf('\n', text.size() - 2) + 1;

        const QList<ViewLine> lines = viewLines(document);
        const qreal top = scrollBar->value();
        const qreal bottom = top + viewHeight;
        // Lines may sit at fractions of a pixel; a whole pixel of another line is a cut.
        for (const ViewLine& line : lines) {
            QVERIFY2(line.bottom <= top + 1 || line.top >= top - 1,
                     qPrintable(QString("line %1-%2 cut at the top %3")
                                    .arg(line.top)
                                    .arg(line.bottom)
                                    .arg(top)));
        }
        // Nor does any ink of the line above show in the view's top row, as the text is drawn.
        if (top > 0) {
            const QImage drawn = log->viewport()->grab().toImage();
            const QRgb background = drawn.pixel(drawn.width() - 1, 0);
            for (int x = 0; x < drawn.width(); ++x) {
                QVERIFY2(drawn.pixel(x, 0) == background,
                         qPrintable(QString("ink at %1,0 of the view scrolled to %2 (click %3)")
                                        .arg(x)
                                        .arg(top)
                                        .arg(i + 1)));
            }
        }
        // The newest line's text, all of it when it fits, else from its start.
        QList<ViewLine> newest;
        for (const ViewLine& line : lines) {
            if (line.position >= newestStart && line.position < document->characterCount() - 1) {
                newest << line;
            }
        }
        QVERIFY(!newest.isEmpty());
        if (newest.last().bottom - newest.first().top <= viewHeight) {
            QVERIFY2(newest.last().bottom <= bottom + 1,
                     qPrintable(QString("newest ends at %1, view at %2")
                                    .arg(newest.last().bottom)
                                    .arg(bottom)));
        } else {
            QVERIFY(qAbs(newest.first().top - top) <= 1);
        }
    }
    QVERIFY(scrollBar->maximum() > 0);
}

void TestLog::copyReportHoldsTheLogAndAdbWithoutWholeSerials()
{
    DeliveredFolder folder;
    QVERIFY(folder.writePlan(oneHeadsetPlan("1WMHH812345678") +
                             "run -s 1WMHH812345678 shell getprop\nout=29\\n\n"));
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(wakeUpEnded(dialog));
    const ClickResult click = clickAndWatch(dialog, folder, "installPushButton");
    QVERIFY(click.lines.last().startsWith("Package installed successfully!"));
    QGuiApplication::clipboard()->clear();

    auto* log = dialog.findChild<QTextEdit*>("logTextEdit");
    emit log->customContextMenuRequested(QPoint(5, 5));
    QMenu* menu = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())),
                             30000);
    // The text edit's own entries stay.
    QVERIFY(menu->actions().size() > 2);
    auto* copyReport = menu->findChild<QAction*>("copyReportAction");
    QVERIFY(copyReport);
    QCOMPARE(copyReport->text(), QString("Copy report"));
    copyReport->trigger();

    const QString report = QGuiApplication::clipboard()->text();
    QVERIFY2(report.startsWith("Vormix Oculus Quest " VORMIX_VERSION "\n"), qPrintable(report));
    // The system the Install read from the headset that is still the one connected.
    QVERIFY2(report.contains(", system Android API level 29\n"), qPrintable(report));
    // The log's lines as they read; the report keeps their left-to-right marks.
    QVERIFY(withoutLayoutMarks(report).contains(
        "Installing package, please wait ...\nPackage installed successfully!"));
    // What adb said in each run, the install's among them.
    QVERIFY2(report.contains(", install, -r, "), qPrintable(report));
    QVERIFY(report.contains("adb stdout: Performing Streamed Install"));
    QVERIFY(!report.contains("1WMHH812345678"));
    QVERIFY(report.contains(QStringLiteral("1WMH\u202678")));
    QVERIFY(logTexts(&dialog).last().contains("report for support is on the clipboard"));
}

QTEST_MAIN(TestLog)
#include "test_log.moc"
