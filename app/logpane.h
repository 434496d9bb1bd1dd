#pragma once

#include "loglevel.h"

#include <QObject>
#include <QString>

class QPoint;
class QTextEdit;

// The log: lines appended at its end, and a view that shows whole lines only, the newest one
// kept in sight when the text wraps anew.
class CLogPane : public QObject
{
    Q_OBJECT

public:
    explicit CLogPane(QTextEdit* log);

    void append(LogLevel level, const QString& message);
    // Gives up whole lines, down to the fewest, until the log is at least this much lower.
    void shrinkBy(int pixels);

    // Five lines of text and the one below them where the next line goes.
    static constexpr int linesShown = 5;
    // What the log keeps on a screen too low for the whole window.
    static constexpr int linesFewest = 3;
    // Pixels between one line and the next.
    static constexpr int lineGap = 1;

signals:
    // "Copy report" in the log's context menu.
    void reportRequested();

private:
    void fitToWholeLines(int lines);
    void showContextMenu(const QPoint& at);
    void alignToWholeLines(int newestLinePosition);

    QTextEdit* log;
    // Where the newest log line starts and the scroll position that showed it.
    bool showsNewest = false;
    int newestPosition = 0;
    int newestValue = 0;
};
