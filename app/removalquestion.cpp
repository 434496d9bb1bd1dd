#include "removalquestion.h"

#include "windowwords.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CRemovalQuestion::CRemovalQuestion(QWidget* window)
    : QFrame(window), cancel(new QPushButton(cancelRemovalText(), this)),
      remove(new QPushButton(removeViewerText(), this))
{
    setObjectName(QStringLiteral("removalQuestion"));
    // The window's own colours: light text on its dark grey, the amber of its main buttons.
    setStyleSheet(QStringLiteral(
        "CRemovalQuestion { background-color: #2d2d2d; border: 2px solid #e2b639; } "
        "QLabel { color: #cccccc; background-color: #2d2d2d; } "
        "QPushButton { background-color: #e2b639; color: #222222; min-height: 32px; "
        "min-width: 110px; } "
        "QPushButton#removeViewerPushButton { background-color: #3d392b; color: #f0f0f0; "
        "border: 1px solid #e2b639; }"));
    auto* headline = new QLabel(removalQuestionHeadline(), this);
    QFont bigger = headline->font();
    bigger.setPointSizeF(bigger.pointSizeF() * 1.25);
    bigger.setBold(true);
    headline->setFont(bigger);
    headline->setWordWrap(true);
    auto* details = new QLabel(removalQuestionDetails(), this);
    details->setWordWrap(true);

    cancel->setObjectName(QStringLiteral("cancelRemovalPushButton"));
    remove->setObjectName(QStringLiteral("removeViewerPushButton"));
    cancel->setAccessibleName(cancelRemovalText());
    remove->setAccessibleName(removeViewerAccessibleName());
    // Enter presses the button with the focus, as everywhere in the window: Cancel at first.
    cancel->setAutoDefault(false);
    remove->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { answer(false); });
    connect(remove, &QPushButton::clicked, this, [this] { answer(true); });
    cancel->installEventFilter(this);
    remove->installEventFilter(this);
    setTabOrder(cancel, remove);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(14);
    column->addStretch();
    column->addWidget(headline);
    column->addWidget(details);
    column->addSpacing(8);
    column->addLayout(buttons);
    column->addStretch();
    hide();
}

void CRemovalQuestion::ask()
{
    focusBefore = window()->focusWidget();
    setGeometry(parentWidget()->rect());
    show();
    raise();
    cancel->setFocus(Qt::OtherFocusReason);
}

bool CRemovalQuestion::eventFilter(QObject* watched, QEvent* event)
{
    // Tab and Backtab stay between the two answers while the question is open.
    if (event->type() == QEvent::KeyPress && (watched == cancel || watched == remove)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            (watched == cancel ? remove : cancel)->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            static_cast<QPushButton*>(watched)->click();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void CRemovalQuestion::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        answer(false);
        return;
    }
    QFrame::keyPressEvent(event);
}

void CRemovalQuestion::answer(bool removeIt)
{
    if (!isVisible()) {
        return;
    }
    hide();
    if (focusBefore) {
        focusBefore->setFocus(Qt::OtherFocusReason);
    }
    emit answered(removeIt);
}
