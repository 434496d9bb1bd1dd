#include "focusring.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPen>

namespace {

constexpr int penWidth = 2;
// Outside a control, the ring leaves a gap of the background colour, so that it stands apart
// from an amber button as well as from the dark window.
constexpr int outsideGap = 2;
constexpr int insetGap = 1;

bool isKeyboardReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

} // namespace

const QColor CFocusRing::colour(0xcc, 0xcc, 0xcc);

CFocusRing::CFocusRing(QWidget* window) : QWidget(window)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void CFocusRing::addStop(QWidget* control, bool inset)
{
    stops << control;
    if (inset) {
        insetStops << control;
    }
    control->installEventFilter(this);
}

QWidget* CFocusRing::ringedControl() const
{
    return isVisible() ? target.data() : nullptr;
}

bool CFocusRing::eventFilter(QObject* watched, QEvent* event)
{
    auto* control = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::FocusIn:
        if (isKeyboardReason(static_cast<QFocusEvent*>(event)->reason())) {
            ring(control);
        }
        break;
    case QEvent::KeyPress:
        if (control->hasFocus()) {
            ring(control);
        }
        break;
    case QEvent::FocusOut:
    case QEvent::MouseButtonPress:
    case QEvent::Hide:
        if (target == control) {
            target = nullptr;
            hide();
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (target == control) {
            follow();
        }
        break;
    default:
        break;
    }
    return false;
}

void CFocusRing::ring(QWidget* control)
{
    target = control;
    follow();
    raise();
    show();
}

void CFocusRing::follow()
{
    const int grow = insetStops.contains(target) ? -insetGap : outsideGap + penWidth;
    const QRect area(target->mapTo(parentWidget(), QPoint(0, 0)), target->size());
    setGeometry(area.adjusted(-grow, -grow, grow, grow));
    update();
}

void CFocusRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, penWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal half = penWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 3, 3);
}
