#include "logpane.h"

#include "logline.h"
#include "logscroll.h"
#include "windowwords.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QtMath>
#include <cstdlib>
#include <optional>
#include <xcb/xcb.h>

namespace {

// The window's colours: its grey text on its dark grey, the amber of its buttons under the item
// that the mouse or the keys are on, and a dimmer grey, still 4.8:1, for what cannot be done now.
const char menuStyle[] =
    "QMenu { background-color: #2d2d2d; color: #cccccc; border: 1px solid #777777; "
    "padding: 3px 0px; } "
    "QMenu::item { background-color: transparent; padding: 4px 20px 4px 12px; } "
    "QMenu::item:selected { background-color: #e2b639; color: #222222; } "
    "QMenu::item:disabled, QMenu::item:disabled:selected { background-color: transparent; "
    "color: #999999; } "
    "QMenu::separator { height: 1px; background-color: #555555; margin: 3px 6px; }";

QTextBlockFormat spacedLine()
{
    // A pixel between lines: a descender's antialiased ink reaches just past its line, and would
    // show as a mark at the top of a view that starts at the next line.
    QTextBlockFormat spaced;
    spaced.setLineHeight(LogPane::lineGap, QTextBlockFormat::LineDistanceHeight);
    return spaced;
}

// A block's text as the document's plain text has it.
QString plainText(QString text)
{
    for (QChar& c : text) {
        if (c == QChar::Nbsp) {
            c = QLatin1Char(' ');
        } else if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
                   c.unicode() == 0xfdd0 || c.unicode() == 0xfdd1) {
            c = QLatin1Char('\n');
        }
    }
    return text;
}

// The window's top left corner as the X server has it, in the toolkit's pixels. The toolkit's own
// idea can miss where the window manager put the window: openbox and a scaled window, which it
// keeps at 0,0, and a menu placed by it opens that far from the log.
std::optional<QPoint> placedOnScreen(QWidget* window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return std::nullopt;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    std::optional<QPoint> placed;
    if (!xcb_connection_has_error(connection)) {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
            xcb_screen_next(&screens);
        }
        xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, id, screens.data->root, 0, 0),
            nullptr);
        if (reply) {
            placed = QPoint(reply->dst_x, reply->dst_y);
            std::free(reply);
        }
    }
    xcb_disconnect(connection);
    const QScreen* screen = window->screen();
    if (!placed || !screen) {
        return std::nullopt;
    }
    // Each screen keeps its origin; the rest is scaled by its factor.
    const QPoint origin = screen->geometry().topLeft();
    return origin + (*placed - origin) / screen->devicePixelRatio();
}

} // namespace

LogPane::LogPane(QTextEdit* logEdit)
    : QObject(logEdit), log(logEdit), now([] { return QDateTime::currentDateTime(); })
{
    // Read-only: an undo history would only grow with every line.
    log->document()->setUndoRedoEnabled(false);
    QTextCursor(log->document()).setBlockFormat(spacedLine());
    fitToWholeLines(linesShown);
    log->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(log, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { showContextMenu(at, false); });
    log->installEventFilter(this);
    QScrollBar* scrollBar = log->verticalScrollBar();
    connect(scrollBar, &QScrollBar::valueChanged, this, [this, scrollBar](int value) {
        const int top = qCeil(lineTopAt(log->document(), value));
        if (top != value) {
            scrollBar->setValue(top);
        }
    });
    // The text wraps anew when the scroll bar appears; a view that showed the newest line
    // follows it there.
    connect(scrollBar, &QScrollBar::rangeChanged, this, [this, scrollBar] {
        if (showsNewest && scrollBar->value() == newestValue) {
            alignToWholeLines(newestPosition);
        }
    });
}

void LogPane::setClock(std::function<QDateTime()> clock)
{
    now = std::move(clock);
}

void LogPane::append(LogLevel level, const QString& message)
{
    // The view follows the end while it shows the newest line, or anything below its start.
    const QScrollBar* scrollBar = log->verticalScrollBar();
    const bool following = scrollBar->value() >= qMin(newestValue, scrollBar->maximum());

    // Always at the end, through a cursor of our own, so that a click or a selection in the log
    // neither moves where lines go nor gets replaced by them. The line fills the empty block at
    // the end and leaves a new one for the next: only these two blocks are laid out again.
    QTextCursor end(log->document());
    end.movePosition(QTextCursor::End);
    const int newestLinePosition = end.position();
    end.beginEditBlock();
    end.insertHtml(makeLogLine(level, message));
    end.setBlockFormat(spacedLine());
    end.insertBlock(spacedLine());
    end.endEditBlock();
    logged.append({now(), level, plainText(log->document()->findBlock(newestLinePosition).text())});

    if (following) {
        alignToWholeLines(newestLinePosition);
    }
}

bool LogPane::eventFilter(QObject* watched, QEvent* event)
{
    // The Menu key arrives as a context menu event from X and as a key press elsewhere; Shift+F10
    // is its twin on keyboards without it.
    bool fromKeyboard = false;
    if (event->type() == QEvent::ContextMenu) {
        fromKeyboard =
            static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        fromKeyboard = (key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier) ||
                       (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
    }
    if (watched == log && fromKeyboard) {
        // At the text cursor while the view shows it, else just inside the log's top left
        // corner: never where the cursor lies scrolled out of sight.
        const QRect view = log->viewport()->rect();
        const QRect cursor = log->cursorRect();
        const int inset = log->fontMetrics().height() / 2;
        if (view.contains(cursor.bottomLeft())) {
            showContextMenu(cursor.bottomLeft(), true, cursor.height());
        } else {
            showContextMenu(QPoint(inset, inset), true);
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void LogPane::showContextMenu(const QPoint& at, bool fromKeyboard, int lineHeight)
{
    // The text edit's own entries (copy, select all), and the report for support after them.
    QMenu* menu = log->createStandardContextMenu(at);
    menu->setObjectName(QStringLiteral("logContextMenu"));
    menu->setStyleSheet(QLatin1String(menuStyle));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction* report = menu->addAction(copyReportText());
    report->setObjectName(QStringLiteral("copyReportAction"));
    connect(report, &QAction::triggered, this, &LogPane::reportRequested);
    QAction* save = menu->addAction(saveReportText());
    save->setObjectName(QStringLiteral("saveReportAction"));
    connect(save, &QAction::triggered, this, &LogPane::reportSaveRequested);
    QWidget* window = log->window();
    const std::optional<QPoint> placed = placedOnScreen(window);
    const QPoint origin = placed ? *placed : window->mapToGlobal(QPoint(0, 0));
    QPoint where = origin + log->viewport()->mapTo(window, at);
    // From the keys it stays on the window: above the line where there is no room below it.
    const int height = menu->sizeHint().height();
    if (fromKeyboard && where.y() + height > origin.y() + window->height()) {
        where.setY(qMax(origin.y(), where.y() + 1 - lineHeight - height));
    }
    menu->popup(where);
    if (fromKeyboard) {
        // The keys start on the first entry that does something, highlighted.
        for (QAction* action : menu->actions()) {
            if (action->isEnabled() && !action->isSeparator()) {
                menu->setActiveAction(action);
                break;
            }
        }
    }
}

void LogPane::shrinkBy(int pixels)
{
    const qreal line = QFontMetricsF(log->document()->defaultFont()).height() + lineGap;
    fitToWholeLines(qMax(linesFewest, linesShown - qCeil(pixels / line)));
}

void LogPane::fitToWholeLines(int lines)
{
    const qreal line = QFontMetricsF(log->document()->defaultFont()).height() + lineGap;
    const qreal margins = 2 * log->document()->documentMargin();
    log->setMinimumHeight(2 * log->frameWidth() + qCeil(margins + lines * line));
    log->verticalScrollBar()->setSingleStep(qCeil(line));
}

void LogPane::alignToWholeLines(int newestLinePosition)
{
    QScrollBar* scrollBar = log->verticalScrollBar();
    const QTextDocument* document = log->document();
    // The end of the log, or the newest line's start when that line is taller than the view.
    const qreal bottom = lineTopAt(document, scrollBar->maximum());
    const qreal newest = lineTopOfPosition(document, newestLinePosition);
    scrollBar->setValue(qCeil(qMin(bottom, newest)));
    showsNewest = true;
    newestPosition = newestLinePosition;
    newestValue = scrollBar->value();
}
