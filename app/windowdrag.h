#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>

class QMouseEvent;
class QWidget;

// Moves a frameless window with the mouse: a press on any part that is not a control, then a
// move, hands the drag to the window manager, or moves the window by hand where it refuses.
// Either way its top stays on the screen, where its only handle is.
class WindowDrag : public QObject
{
    Q_OBJECT

public:
    explicit WindowDrag(QWidget* draggedWindow);

    // Each returns whether it took the event.
    bool press(QMouseEvent* event);
    bool move(QMouseEvent* event);
    void release(QMouseEvent* event);

protected:
    // The window manager's own move ends where the pointer went; a top above the screen is
    // brought back when the window hears of it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPoint keptOnScreen(const QPoint& wanted) const;

    QWidget* window;
    // The press point inside the window; a drag is pending from the press until the mouse
    // moves, and left to us where the window manager refuses its own move.
    QPoint offset;
    bool pending = false;
    bool byHand = false;
};

// Where a window of that frame may stand: moved down, when its top is above every available
// area under its middle (or above all of them, where none is under it), to the highest one's top.
QPoint topKeptOnScreen(const QRect& frame, const QList<QRect>& availableAreas);
