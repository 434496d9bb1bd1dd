#include "logpane.h"

#include "logline.h"
#include "logscroll.h"
#include "windowwords.h"

#include <QMenu>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QtMath>

CLogPane::CLogPane(QTextEdit* logEdit) : QObject(logEdit), log(logEdit)
{
    fitToWholeLines(linesShown);
    log->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(log, &QWidget::customContextMenuRequested, this, &CLogPane::showContextMenu);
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

void CLogPane::append(LogLevel level, const QString& message)
{
    // Always at the end, through a cursor of our own, so that a click or a selection in the log
    // neither moves where lines go nor gets replaced by them.
    QTextCursor end(log->document());
    end.movePosition(QTextCursor::End);
    const int newestLinePosition = end.position();
    end.insertHtml(makeLogLine(level, message));
    // A pixel between lines: a descender's antialiased ink reaches just past its line, and would
    // show as a mark at the top of a view that starts at the next line.
    QTextCursor added(log->document());
    added.setPosition(newestLinePosition);
    added.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    QTextBlockFormat spaced;
    spaced.setLineHeight(lineGap, QTextBlockFormat::LineDistanceHeight);
    added.mergeBlockFormat(spaced);

    alignToWholeLines(newestLinePosition);
}

void CLogPane::showContextMenu(const QPoint& at)
{
    // The text edit's own entries (copy, select all), and the report for support after them.
    QMenu* menu = log->createStandardContextMenu(at);
    menu->setObjectName(QStringLiteral("logContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction* report = menu->addAction(copyReportText());
    report->setObjectName(QStringLiteral("copyReportAction"));
    connect(report, &QAction::triggered, this, &CLogPane::reportRequested);
    menu->popup(log->viewport()->mapToGlobal(at));
}

void CLogPane::shrinkBy(int pixels)
{
    const qreal line = QFontMetricsF(log->document()->defaultFont()).height() + lineGap;
    fitToWholeLines(qMax(linesFewest, linesShown - qCeil(pixels / line)));
}

void CLogPane::fitToWholeLines(int lines)
{
    const qreal line = QFontMetricsF(log->document()->defaultFont()).height() + lineGap;
    const qreal margins = 2 * log->document()->documentMargin();
    log->setMinimumHeight(2 * log->frameWidth() + qCeil(margins + lines * line));
    log->verticalScrollBar()->setSingleStep(qCeil(line));
}

void CLogPane::alignToWholeLines(int newestLinePosition)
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
