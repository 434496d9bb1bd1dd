#include "focusring.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPen>

namespace {

constexpr int penWidth = 2;
// Outside a control, the ring leaves a gap of the background colour, so that it stands apart
// from an amber button as well as from the dark window.
constexpr int outsideGap = 2;
constexpr int insetGap = 1;

} // namespace

const QColor FocusRing::colour(0xcc, 0xcc, 0xcc);

FocusRing::FocusRing(QWidget* window) : QWidget(window)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    // Mouse presses anywhere in the window count, also on the inner parts of the controls.
    qApp->installEventFilter(this);
}

void FocusRing::addStop(QWidget* control, bool inset)
{
    stops << control;
    if (inset) {
        insetStops << control;
    }
}

QWidget* FocusRing::ringedControl() const
{
    return isVisible() ? target.data() : nullptr;
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* window = parentWidget();
    // The toolkit marks the window when the Tab key moves the focus, and the style draws its own
    // focus frame only then; the ring keeps to the same mark, which a mouse press clears.
    switch (event->type()) {
    case QEvent::FocusIn:
        if (stops.contains(widget) && window->testAttribute(Qt::WA_KeyboardFocusChange)) {
            ring(widget);
        }
        break;
    case QEvent::KeyPress:
        if (stops.contains(widget) && widget->hasFocus()) {
            window->setAttribute(Qt::WA_KeyboardFocusChange);
            ring(widget);
        }
        break;
    case QEvent::MouseButtonPress:
        if (widget->window() == window) {
            window->setAttribute(Qt::WA_KeyboardFocusChange, false);
            target = nullptr;
            hide();
            window->update();
        }
        break;
    case QEvent::FocusOut:
    case QEvent::Hide:
        if (target == widget) {
            target = nullptr;
            hide();
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (target == widget) {
            follow();
        }
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::ring(QWidget* control)
{
    target = control;
    follow();
    raise();
    show();
}

void FocusRing::follow()
{
    const int grow = insetStops.contains(target) ? -insetGap : outsideGap + penWidth;
    const QRect area(target->mapTo(parentWidget(), QPoint(0, 0)), target->size());
    setGeometry(area.adjusted(-grow, -grow, grow, grow));
    update();
}

void FocusRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, penWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal half = penWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 3, 3);
}
