#include "windowdrag.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <climits>

QPoint topKeptOnScreen(const QRect& frame, const QList<QRect>& availableAreas)
{
    const int middle = frame.center().x();
    int highest = INT_MAX;
    for (const QRect& area : availableAreas) {
        if (area.left() <= middle && middle <= area.right()) {
            highest = qMin(highest, area.top());
        }
    }
    if (highest == INT_MAX) {
        for (const QRect& area : availableAreas) {
            highest = qMin(highest, area.top());
        }
    }
    if (highest == INT_MAX || frame.top() >= highest) {
        return frame.topLeft();
    }
    return QPoint(frame.left(), highest);
}

WindowDrag::WindowDrag(QWidget* draggedWindow) : window(draggedWindow)
{
    window->installEventFilter(this);
}

QPoint WindowDrag::keptOnScreen(const QPoint& wanted) const
{
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        areas.append(screen->availableGeometry());
    }
    return topKeptOnScreen(QRect(wanted, window->frameGeometry().size()), areas);
}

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
        window->move(keptOnScreen(event->globalPos() - offset));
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

bool WindowDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window && event->type() == QEvent::Move && window->isVisible()) {
        const QPoint kept = keptOnScreen(window->pos());
        if (kept != window->pos()) {
            window->move(kept);
        }
    }
    return QObject::eventFilter(watched, event);
}
