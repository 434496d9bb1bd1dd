#include "windowdrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

bool WindowDrag::press(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return false;
    }
    event->accept();
    pending = true;
    offset = event->windowPos().toPoint();
    return true;
}

bool WindowDrag::move(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || (!pending && !byHand)) {
        return false;
    }
    event->accept();
    // Handed to the window system once the mouse moves, not at the press: a plain click must
    // not leave the window manager waiting for a release that has already happened. Its own
    // move also works where a program may not place its windows.
    if (pending) {
        pending = false;
        // The toolkit may not have heard where the window manager placed the window, and would
        // hand it a wrong start; the pointer's own screen position tells the truth.
        const QPoint placed = event->globalPos() - event->windowPos().toPoint();
        if (window->pos() != placed) {
            window->move(placed);
        }
        byHand = !(window->windowHandle() && window->windowHandle()->startSystemMove());
    }
    if (byHand) {
        window->move(event->globalPos() - offset);
    }
    return true;
}

void WindowDrag::release(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pending = false;
        byHand = false;
    }
}
