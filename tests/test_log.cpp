// The activity log: how one line is made, and where lines go in the dialog's log.

#include "CVormixOculusQuest.h"
#include "deliveredfolder.h"
#include "logline.h"
#include "logpane.h"
#include "logscroll.h"
#include "logview.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>
#include <memory>

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void lineShowsMessageAsWritten_data();
    void lineShowsMessageAsWritten();
    void linesStackInOrder();
    void eachLineKeepsItsTimeLevelAndGap();
    void newLinesGoToTheEndAndLeaveTheSelectionAlone();
    void aNewLineCostsTheSameWhateverTheLogHolds();
    void viewShowsWholeLinesAndTheNewest_data();
    void viewShowsWholeLinesAndTheNewest();
    void viewFollowsTheEndOnlyWhileItShowsIt();
    void scrollStopsAtTheLineTopsItStoppedAtBefore();
    void keysOpenTheMenuAtTheLog_data();
    void keysOpenTheMenuAtTheLog();
    void copyReportHoldsTheLogAndAdbWithoutWholeSerials();
    void saveReportWritesAPlainFile_data();
    void saveReportWritesAPlainFile();
};

namespace {

// A log of the window's width and height at 96 dpi, on its own: lines go in without a flow.
struct LogFixture
{
    LogFixture()
    {
        edit.setReadOnly(true);
        pane = new LogPane(&edit);
        edit.resize(492, edit.minimumHeight());
        edit.show();
    }
    // Every seventh line wraps, as an adb answer does.
    void fill(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QString text = QString("Installing package, please wait ... (%1)").arg(lines);
            pane->append(lines % 5 == 0 ? LogLevel::Error : LogLevel::Info,
                         lines % 7 == 0 ? text + " adb: failed to install: Failure "
                                                 "[INSTALL_FAILED_VERSION_DOWNGRADE: old version]"
                                        : text);
            ++lines;
        }
    }
    QScrollBar* scrollBar() const { return edit.verticalScrollBar(); }
    // The document's pixels that the view shows.
    qreal viewBottom() const { return scrollBar()->value() + edit.viewport()->height(); }
    // Where the last line with text ends, in the document's pixels.
    qreal newestBottom() const
    {
        const QTextBlock newest = edit.document()->lastBlock().previous();
        return edit.document()->documentLayout()->blockBoundingRect(newest).bottom();
    }

    QTextEdit edit;
    LogPane* pane = nullptr;
    int lines = 0;
};

} // namespace

void TestLog::lineShowsMessageAsWritten_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    const int info = int(LogLevel::Info);
    const int error = int(LogLevel::Error);
    const int success = int(LogLevel::Success);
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
    QTest::newRow("success") << success << "Package installed successfully!"
                             << "Package installed successfully!";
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
    const LogLevel shownLevel = LogLevel(level);
    QCOMPARE(lines[0].colour, shownLevel == LogLevel::Error     ? errorColour
                              : shownLevel == LogLevel::Success ? successColour
                                                                : infoColour);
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

void TestLog::eachLineKeepsItsTimeLevelAndGap()
{
    LogFixture log;
    const QDateTime start(QDate(2026, 12, 21), QTime(11, 0), Qt::UTC);
    QDateTime clock = start;
    log.pane->setClock([&clock] { return clock; });
    log.pane->append(LogLevel::Info, "Installing package, please wait ...");
    clock = clock.addMSecs(1500);
    log.pane->append(LogLevel::Success, "Package installed successfully!");
    clock = clock.addSecs(3600);
    // Markup, a no-break space and a line break, as adb may print them.
    log.pane->append(LogLevel::Error, QStringLiteral("Failure <b>[x]</b>\u00a0a\n  b"));

    const QList<LoggedLine>& lines = log.pane->lines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0].at, start);
    QCOMPARE(lines[1].at, start.addMSecs(1500));
    QCOMPARE(lines[2].at, start.addMSecs(3601500));
    QCOMPARE(lines[0].level, LogLevel::Info);
    QCOMPARE(lines[1].level, LogLevel::Success);
    QCOMPARE(lines[2].level, LogLevel::Error);
    QCOMPARE(lines[2].text, QStringLiteral("\u200eFailure <b>[x]</b> a b"));
    // Line by line the log's plain text, which the report holds; no time shows in the window.
    QString joined;
    for (const LoggedLine& line : lines) {
        joined += line.text + '\n';
    }
    QCOMPARE(joined, log.edit.toPlainText());

    // A block for each line, and the empty one where the next goes, each with the pixel below.
    const QTextDocument* document = log.edit.document();
    QCOMPARE(document->blockCount(), 4);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QCOMPARE(block.blockFormat().lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
        QCOMPARE(block.blockFormat().lineHeight(), qreal(LogPane::lineGap));
    }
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

void TestLog::aNewLineCostsTheSameWhateverTheLogHolds()
{
    // Long enough that laying it all out again shows; the bench times a log of 10000.
    LogFixture log;
    log.fill(2000);
    QApplication::processEvents();
    QTextDocument* document = log.edit.document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();

    // What a new line changes, in the text and in its layout: the end, nothing above it.
    const int end = document->characterCount() - 1;
    const qreal endTop = layout->blockBoundingRect(document->lastBlock()).top();
    int changedFrom = end;
    qreal laidOutFrom = endTop;
    connect(document, &QTextDocument::contentsChange,
            [&changedFrom](int from, int, int) { changedFrom = qMin(changedFrom, from); });
    connect(layout, &QAbstractTextDocumentLayout::update,
            [&laidOutFrom](const QRectF& rect) { laidOutFrom = qMin(laidOutFrom, rect.top()); });
    std::vector<qint64> times;
    for (int i = 0; i < 11; ++i) {
        QElapsedTimer clock;
        clock.start();
        log.fill(1);
        QApplication::processEvents();
        times.push_back(clock.nsecsElapsed());
    }
    std::sort(times.begin(), times.end());
    const double median = double(times[times.size() / 2]) / 1e6;
    qInfo("a new line in a log of 2000: %.2f ms (the median of 11, the view painted)", median);
    QCOMPARE(changedFrom, end);
    QVERIFY2(
        laidOutFrom >= endTop - 1,
        qPrintable(QString("laid out again from %1, the end at %2").arg(laidOutFrom).arg(endTop)));
    QVERIFY(log.newestBottom() <= log.viewBottom() + 1);
}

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

void TestLog::viewFollowsTheEndOnlyWhileItShowsIt()
{
    LogFixture log;
    log.fill(30);
    QScrollBar* scrollBar = log.scrollBar();
    QVERIFY(scrollBar->maximum() > 0);
    QVERIFY(log.newestBottom() <= log.viewBottom() + 1);

    // The user scrolls up to read an older line; new ones, a wrapped one among them, leave the
    // view where it is.
    scrollBar->setValue(scrollBar->maximum() / 2);
    const int readAt = scrollBar->value();
    const int firstShown = log.edit.cursorForPosition(QPoint(0, 0)).position();
    log.fill(8);
    QCOMPARE(scrollBar->value(), readAt);
    QCOMPARE(log.edit.cursorForPosition(QPoint(0, 0)).position(), firstShown);

    // Back at the end, the view follows again.
    scrollBar->setValue(scrollBar->maximum());
    log.fill(3);
    QVERIFY(scrollBar->value() > readAt);
    QVERIFY2(log.newestBottom() <= log.viewBottom() + 1,
             qPrintable(QString("the newest line ends at %1, the view at %2")
                            .arg(log.newestBottom())
                            .arg(log.viewBottom())));
}

namespace {

// The top of the line that holds y, found line by line from the top: where the log's scroll
// stopped before it searched by halves.
qreal lineTopByWalking(const QTextDocument* document, qreal y)
{
    qreal found = y;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const qreal blockTop = document->documentLayout()->blockBoundingRect(block).top();
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            const qreal top = blockTop + line.y();
            if (top > y) {
                return found;
            }
            if (y < top + line.height()) {
                found = top;
            }
        }
    }
    return found;
}

} // namespace

void TestLog::scrollStopsAtTheLineTopsItStoppedAtBefore()
{
    LogFixture log;
    log.fill(40);
    const QTextDocument* document = log.edit.document();
    const qreal height = document->size().height();
    QVERIFY(height > 40 * log.edit.fontMetrics().height());
    // Above the first line, on every line and between them, past the last one.
    for (qreal y = -3; y < height + 3; y += 0.25) {
        QCOMPARE(lineTopAt(document, y), lineTopByWalking(document, y));
    }
}

void TestLog::keysOpenTheMenuAtTheLog_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("cursorShown");

    QTest::newRow("Menu key, at the text cursor")
        << int(Qt::Key_Menu) << int(Qt::NoModifier) << true;
    QTest::newRow("Menu key, the cursor scrolled away")
        << int(Qt::Key_Menu) << int(Qt::NoModifier) << false;
    QTest::newRow("Shift+F10, at the text cursor")
        << int(Qt::Key_F10) << int(Qt::ShiftModifier) << true;
    QTest::newRow("Shift+F10, the cursor scrolled away")
        << int(Qt::Key_F10) << int(Qt::ShiftModifier) << false;
}

void TestLog::keysOpenTheMenuAtTheLog()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, cursorShown);
    DeliveredFolder folder(DeliveredFolder::Apk);
    QVERIFY(folder.enter());
    CVormixOculusQuest dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(wakeUpEnded(dialog));
    auto* log = dialog.findChild<QTextEdit*>("logTextEdit");
    // The user clicked at the log's start; then lines came until the view scrolled past it.
    log->setTextCursor(QTextCursor(log->document()));
    auto* install = dialog.findChild<QPushButton*>("installPushButton");
    for (int i = 0; i < 8; ++i) {
        install->click();
    }
    QApplication::processEvents();
    QVERIFY(log->verticalScrollBar()->value() > 0);
    const QRect view(log->viewport()->mapToGlobal(QPoint(0, 0)), log->viewport()->size());
    const QPoint cursor = log->viewport()->mapToGlobal(log->cursorRect().bottomLeft());
    QVERIFY(!view.contains(cursor));
    if (cursorShown) {
        const QString text = log->toPlainText();
        QTextCursor newest(log->document());
        newest.setPosition(text.lastIndexOf('\n', text.size() - 2) + 1);
        log->setTextCursor(newest);
    }
    const QRect at(log->viewport()->mapToGlobal(log->cursorRect().topLeft()),
                   log->cursorRect().size());

    log->setFocus();
    QTest::keyClick(log, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QMenu* menu = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())),
                             30000);
    QCOMPARE(menu->objectName(), QString("logContextMenu"));
    // At the cursor's line, below or above it, or in the log's top left corner; on the window.
    const int line = log->fontMetrics().height();
    const QRect where = cursorShown ? at : QRect(view.topLeft(), QSize(2 * line, 2 * line));
    QVERIFY(view.contains(where.bottomLeft()));
    QVERIFY2(dialog.frameGeometry().contains(menu->geometry()),
             qPrintable(QString("the menu at %1,%2 %3x%4 passes the window's edge")
                            .arg(menu->x())
                            .arg(menu->y())
                            .arg(menu->width())
                            .arg(menu->height())));
    QVERIFY2(menu->geometry().adjusted(-1, -1, 1, 1).intersects(where),
             qPrintable(QString("the menu at %1,%2 %3x%4; the log at %5,%6, the cursor at %7,%8")
                            .arg(menu->x())
                            .arg(menu->y())
                            .arg(menu->width())
                            .arg(menu->height())
                            .arg(view.x())
                            .arg(view.y())
                            .arg(at.x())
                            .arg(at.y())));
    // The keys start on an entry that works, highlighted.
    QVERIFY(menu->activeAction());
    QVERIFY(menu->activeAction()->isEnabled());
    menu->close();
}

namespace {

QMenu* openLogMenu(CVormixOculusQuest& dialog)
{
    auto* log = dialog.findChild<QTextEdit*>("logTextEdit");
    emit log->customContextMenuRequested(QPoint(5, 5));
    QMenu* menu = nullptr;
    [&menu] {
        QTRY_VERIFY_WITH_TIMEOUT((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())),
                                 30000);
    }();
    return menu;
}

// The window after an Install on one headset, its log's clock at a time the test sets.
struct InstalledWindow
{
    InstalledWindow()
    {
        ready = folder.writePlan(oneHeadsetPlan("1WMHH812345678") +
                                 "run -s 1WMHH812345678 shell getprop\nout=29\\n\n") &&
                folder.enter();
        if (!ready) {
            return;
        }
        window = std::make_unique<CVormixOculusQuest>();
        CVormixOculusQuest& dialog = *window;
        dialog.findChild<LogPane*>()->setClock(
            [] { return QDateTime(QDate(2026, 12, 21), QTime(12, 34, 56, 789)); });
        dialog.show();
        ready = QTest::qWaitForWindowExposed(&dialog) && wakeUpEnded(dialog) &&
                clickAndWatch(dialog, folder, "installPushButton")
                    .lines.last()
                    .startsWith("Package installed successfully!");
    }

    DeliveredFolder folder;
    std::unique_ptr<CVormixOculusQuest> window;
    bool ready = false;
};

} // namespace

void TestLog::copyReportHoldsTheLogAndAdbWithoutWholeSerials()
{
    InstalledWindow window;
    QVERIFY(window.ready);
    QGuiApplication::clipboard()->clear();
    QMenu* menu = openLogMenu(*window.window);
    QVERIFY(menu);
    // The text edit's own entries stay.
    QVERIFY(menu->actions().size() > 3);
    auto* copyReport = menu->findChild<QAction*>("copyReportAction");
    QVERIFY(copyReport);
    QCOMPARE(copyReport->text(), QString("Copy report"));
    QCOMPARE(menu->findChild<QAction*>("saveReportAction")->text(), QString("Save report..."));
    copyReport->trigger();

    const QString report = QGuiApplication::clipboard()->text();
    QVERIFY2(report.startsWith("Vormix Oculus Quest " VORMIX_VERSION "\n"), qPrintable(report));
    // The system the Install read, with the headset it read it from (the fake adb tracks none).
    QVERIFY2(report.contains(
                 QStringLiteral(", system Android API level 29 (1WMH\u202678, not listed now)\n")),
             qPrintable(report));
    // The log's lines as they read, each with its time, without the marks that lay them out.
    QVERIFY2(report.contains("\n2026-12-21 12:34:56.789 Installing package, please wait ...\n"
                             "2026-12-21 12:34:56.789 Package installed successfully!"),
             qPrintable(report));
    QVERIFY(!report.contains(QChar(0x200e)));
    QVERIFY(!report.contains(QChar(0x2068)));
    // What adb said in each run, the install's among them.
    QVERIFY2(report.contains(", install, -r, "), qPrintable(report));
    QVERIFY(report.contains("adb stdout: Performing Streamed Install"));
    QVERIFY(!report.contains("1WMHH812345678"));
    QVERIFY(logTexts(window.window.get())
                .last()
                .startsWith("A report for support is on the clipboard until the program closes"));
}

void TestLog::saveReportWritesAPlainFile_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("line");
    QTest::newRow("saved") << "report.txt"
                           << "The report for support is saved in ~/report.txt.";
    QTest::newRow("cancelled") << QString() << QString();
    QTest::newRow("no such folder")
        << "gone/report.txt"
        << "The report for support could not be saved in ~/gone/report.txt: ";
}

void TestLog::saveReportWritesAPlainFile()
{
    QFETCH(QString, chosen);
    QFETCH(QString, line);
    InstalledWindow window;
    QVERIFY(window.ready);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    QString suggested;
    const QString path = chosen.isEmpty() ? QString() : home.filePath(chosen);
    window.window->setReportFileChooser([&suggested, path](const QString& offered) {
        suggested = offered;
        return path;
    });
    const QStringList before = logTexts(window.window.get());
    const QDate day = QDate::currentDate();
    QMenu* menu = openLogMenu(*window.window);
    QVERIFY(menu);
    menu->findChild<QAction*>("saveReportAction")->trigger();
    qputenv("HOME", realHome);

    // Beside the home's documents when there are any, and named with the day.
    QVERIFY2(suggested == home.filePath("Vormix Oculus Quest report " + day.toString("yyyy-MM-dd") +
                                        ".txt") ||
                 suggested.endsWith(QDate::currentDate().toString("yyyy-MM-dd") + ".txt"),
             qPrintable(suggested));
    const QStringList after = logTexts(window.window.get());
    if (line.isEmpty()) {
        QCOMPARE(after, before);
        QCOMPARE(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
        return;
    }
    QCOMPARE(after.size(), before.size() + 1);
    QVERIFY2(after.last().startsWith(line), qPrintable(after.last()));
    QFile file(path);
    if (!line.contains("could not")) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString report = QString::fromUtf8(file.readAll());
        QVERIFY2(report.startsWith("Vormix Oculus Quest " VORMIX_VERSION "\n"), qPrintable(report));
        QVERIFY(report.contains("2026-12-21 12:34:56.789 Package installed successfully!"));
        QVERIFY(!report.contains("1WMHH812345678"));
        QVERIFY(!report.contains(home.path()));
    } else {
        QVERIFY(!file.exists());
    }
}

QTEST_MAIN(TestLog)
#include "test_log.moc"
