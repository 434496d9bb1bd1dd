#pragma once

#include "loglevel.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QPoint;
class QTextEdit;

// One line of the log and when it was logged.
struct LoggedLine
{
    QDateTime at;
    LogLevel level;
    // As the log's plain text holds it, its left-to-right mark first.
    QString text;
};

// The log: lines appended at its end, each in a block of its own so that a new line costs the
// same whatever the log holds, and a view that shows whole lines only: it follows the newest line
// while it shows the end, also when the text wraps anew, and stays where the user scrolled to.
class LogPane : public QObject
{
    Q_OBJECT

public:
    explicit LogPane(QTextEdit* log);

    void append(LogLevel level, const QString& message);
    // Gives up whole lines, down to the fewest, until the log is at least this much lower.
    void shrinkBy(int pixels);
    // Every line since the start, oldest first; the window shows them without their times.
    const QList<LoggedLine>& lines() const { return logged; }
    // Where the lines' times come from.
    void setClock(std::function<QDateTime()> clock);

    // Five lines of text and the one below them where the next line goes.
    static constexpr int linesShown = 5;
    // What the log keeps on a screen too low for the whole window.
    static constexpr int linesFewest = 3;
    // Pixels between one line and the next.
    static constexpr int lineGap = 1;

signals:
    // "Copy report" in the log's context menu.
    void reportRequested();
    // "Save report..." beside it.
    void reportSaveRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitToWholeLines(int lines);
    // At a point of the log's viewport; from the keys, below or above the line of that height.
    void showContextMenu(const QPoint& at, bool fromKeyboard, int lineHeight = 0);
    void alignToWholeLines(int newestLinePosition);

    QTextEdit* log;
    std::function<QDateTime()> now;
    QList<LoggedLine> logged;
    // Where the newest log line starts and the scroll position that showed it.
    bool showsNewest = false;
    int newestPosition = 0;
    int newestValue = 0;
};
