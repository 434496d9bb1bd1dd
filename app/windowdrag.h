#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

// Moves a frameless window with the mouse: a press on any part that is not a control, then a
// move, hands the drag to the window manager, or moves the window by hand where it refuses.
class WindowDrag
{
public:
    explicit WindowDrag(QWidget* draggedWindow) : window(draggedWindow) {}

    // Each returns whether it took the event.
    bool press(QMouseEvent* event);
    bool move(QMouseEvent* event);
    void release(QMouseEvent* event);

private:
    QWidget* window;
    // The press point inside the window; a drag is pending from the press until the mouse
    // moves, and left to us where the window manager refuses its own move.
    QPoint offset;
    bool pending = false;
    bool byHand = false;
};
