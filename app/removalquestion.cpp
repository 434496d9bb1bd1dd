#include "removalquestion.h"

#include "outsidetext.h"
#include "supportreport.h"
#include "windowwords.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The headset the question is about, on one line: a model too long for it is elided, so that no
// text from the headset changes the panel.
class QuestionHeadsetLabel : public QLabel
{
public:
    explicit QuestionHeadsetLabel(QWidget* parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("removalHeadsetLabel"));
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    void name(const QString& headsetSerial, const QString& headsetModel)
    {
        serial = headsetSerial;
        // Line breaks and runs of blanks in it would make the line taller or look odd.
        model = headsetModel.simplified();
        render();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        render();
    }

private:
    void render()
    {
        if (serial.isEmpty()) {
            setText(removalQuestionUnknownHeadsetText());
            setToolTip(QString());
            return;
        }
        const QString shortSerial = isolated(shortenedSerial(serial));
        if (model.isEmpty()) {
            setText(removalQuestionHeadsetText(QString(), shortSerial));
            setToolTip(QString());
            return;
        }
        const QFontMetrics metrics(font());
        const int room =
            contentsRect().width() -
            metrics.horizontalAdvance(removalQuestionHeadsetText(isolated(QString()), shortSerial));
        const QString shown = metrics.elidedText(model, Qt::ElideRight, qMax(0, room));
        setText(removalQuestionHeadsetText(isolated(shown), shortSerial));
        setToolTip(shown == model ? QString()
                                  : removalQuestionHeadsetText(isolated(model), shortSerial));
    }

    QString serial;
    QString model;
};

RemovalQuestion::RemovalQuestion(QWidget* window)
    : QFrame(window), cancelAnswer(new QPushButton(cancelRemovalText(), this)),
      removeAnswer(new QPushButton(removeViewerText(), this)),
      headsetLabel(new QuestionHeadsetLabel(this))
{
    setObjectName(QStringLiteral("removalQuestion"));
    // The window's own colours: light text on its dark grey, the amber of its main buttons, each
    // lighter under the mouse.
    setStyleSheet(QStringLiteral(
        "RemovalQuestion { background-color: #2d2d2d; border: 2px solid #e2b639; } "
        "QLabel { color: #cccccc; background-color: #2d2d2d; } "
        "QPushButton { background-color: #e2b639; color: #222222; min-height: 32px; "
        "min-width: 110px; } "
        "QPushButton:hover { background-color: #f7d676; } "
        "QPushButton#removeViewerPushButton { background-color: #3d392b; color: #f0f0f0; "
        "border: 1px solid #e2b639; } "
        "QPushButton#removeViewerPushButton:hover { background-color: #554e38; }"));
    auto* headline = new QLabel(removalQuestionHeadline(), this);
    QFont bigger = headline->font();
    bigger.setPointSizeF(bigger.pointSizeF() * 1.25);
    bigger.setBold(true);
    headline->setFont(bigger);
    headline->setWordWrap(true);
    auto* details = new QLabel(removalQuestionDetails(), this);
    details->setWordWrap(true);

    cancelAnswer->setObjectName(QStringLiteral("cancelRemovalPushButton"));
    removeAnswer->setObjectName(QStringLiteral("removeViewerPushButton"));
    cancelAnswer->setAccessibleName(cancelRemovalText());
    removeAnswer->setAccessibleName(removeViewerAccessibleName());
    // Enter presses the button with the focus, as everywhere in the window: Cancel at first.
    cancelAnswer->setAutoDefault(false);
    removeAnswer->setAutoDefault(false);
    connect(cancelAnswer, &QPushButton::clicked, this, [this] { answer(false); });
    connect(removeAnswer, &QPushButton::clicked, this, [this] { answer(true); });
    cancelAnswer->installEventFilter(this);
    removeAnswer->installEventFilter(this);
    setTabOrder(cancelAnswer, removeAnswer);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelAnswer);
    buttons->addWidget(removeAnswer);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(14);
    column->addStretch();
    column->addWidget(headline);
    column->addWidget(headsetLabel);
    column->addWidget(details);
    column->addSpacing(8);
    column->addLayout(buttons);
    column->addStretch();
    hide();

    // The window's size and keys, and every move of the focus, whatever moved it.
    window->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &RemovalQuestion::keepFocusInside);
}

void RemovalQuestion::ask(const QString& serial, const QString& model)
{
    askedSerial = serial;
    headsetLabel->name(serial, model);
    focusBefore = window()->focusWidget();
    setGeometry(parentWidget()->rect());
    show();
    raise();
    cancelAnswer->setFocus(Qt::OtherFocusReason);
}

void RemovalQuestion::follow(const HeadsetStatus& status, const QString& model)
{
    // adb not answering says nothing of the headset; the runs after the answer find it out.
    if (!isAsking() || status.kind == HeadsetStatus::AdbNotWorking) {
        return;
    }
    const bool adopted = status.kind == HeadsetStatus::Ready && askedSerial.isEmpty();
    if (adopted) {
        askedSerial = status.serial;
    }
    if (status.kind == HeadsetStatus::Ready && status.serial == askedSerial) {
        if (adopted || !model.isEmpty()) {
            headsetLabel->name(askedSerial, model);
        }
        return;
    }
    if (closeQuestion()) {
        emit withdrawn(status);
    }
}

bool RemovalQuestion::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize && isVisible()) {
            setGeometry(parentWidget()->rect());
        }
        // With the focus nowhere (the window was inactive), the window's own Escape is ours.
        if (event->type() == QEvent::KeyPress && isAsking() &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            answer(false);
            return true;
        }
        return QFrame::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress && (watched == cancelAnswer || watched == removeAnswer)) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            static_cast<QPushButton*>(watched)->click();
            return true;
        // The arrows go where they point, Cancel on the left, Remove on the right; the buttons'
        // own handling would walk the window's whole chain of controls.
        case Qt::Key_Left:
        case Qt::Key_Up:
            cancelAnswer->setFocus(Qt::TabFocusReason);
            return true;
        case Qt::Key_Right:
        case Qt::Key_Down:
            removeAnswer->setFocus(Qt::TabFocusReason);
            return true;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

bool RemovalQuestion::focusNextPrevChild(bool next)
{
    // Tab and Backtab from either answer end here: two stops, each the other's next.
    if (!isAsking()) {
        return QFrame::focusNextPrevChild(next);
    }
    (cancelAnswer->hasFocus() ? removeAnswer : cancelAnswer)->setFocus(Qt::TabFocusReason);
    return true;
}

void RemovalQuestion::keepFocusInside(QWidget* before, QWidget* now)
{
    if (!isAsking() || !now || now->window() != window() || now == cancelAnswer ||
        now == removeAnswer) {
        return;
    }
    (before == removeAnswer ? removeAnswer : cancelAnswer)->setFocus(Qt::OtherFocusReason);
}

void RemovalQuestion::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        answer(false);
        return;
    }
    QFrame::keyPressEvent(event);
}

void RemovalQuestion::answer(bool removeIt)
{
    if (closeQuestion()) {
        emit answered(removeIt);
    }
}

bool RemovalQuestion::closeQuestion()
{
    if (!isVisible()) {
        return false;
    }
    hide();
    if (focusBefore) {
        focusBefore->setFocus(Qt::OtherFocusReason);
    }
    emit closed();
    return true;
}
