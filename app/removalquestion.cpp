#include "removalquestion.h"

#include "devicelines.h"
#include "flowwords.h"
#include "outsidetext.h"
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
    // listed: a line of the question for several, without the single question's lead word.
    QuestionHeadsetLabel(QWidget* parent, bool listed) : QLabel(parent), inList(listed)
    {
        setObjectName(listed ? QStringLiteral("removalListedHeadsetLabel")
                             : QStringLiteral("removalHeadsetLabel"));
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
    QString wording(const QString& headsetModel, const QString& shortSerial) const
    {
        return inList ? removalQuestionListedHeadsetText(headsetModel, shortSerial)
                      : removalQuestionHeadsetText(headsetModel, shortSerial);
    }

    void render()
    {
        if (serial.isEmpty()) {
            setText(removalQuestionUnknownHeadsetText());
            setToolTip(QString());
            return;
        }
        const QString shortSerial = isolated(shortenedSerial(serial));
        if (model.isEmpty()) {
            setText(wording(QString(), shortSerial));
            setToolTip(QString());
            return;
        }
        const QFontMetrics metrics(font());
        const int room = contentsRect().width() -
                         metrics.horizontalAdvance(wording(isolated(QString()), shortSerial));
        const QString shown = metrics.elidedText(model, Qt::ElideRight, qMax(0, room));
        setText(wording(isolated(shown), shortSerial));
        setToolTip(shown == model ? QString() : wording(isolated(model), shortSerial));
    }

    bool inList;
    QString serial;
    QString model;
};

RemovalQuestion::RemovalQuestion(QWidget* window)
    : QFrame(window), cancelAnswer(new QPushButton(cancelRemovalText(), this)),
      removeAnswer(new QPushButton(removeViewerText(), this)),
      headline(new QLabel(removalQuestionHeadline(), this)),
      details(new QLabel(removalQuestionDetails(), this)),
      headsetLabel(new QuestionHeadsetLabel(this, false)), moreLabel(new QLabel(this))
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
    QFont bigger = headline->font();
    bigger.setPointSizeF(bigger.pointSizeF() * 1.25);
    bigger.setBold(true);
    headline->setFont(bigger);
    headline->setWordWrap(true);
    details->setWordWrap(true);
    moreLabel->setObjectName(QStringLiteral("removalMoreHeadsetsLabel"));
    for (int i = 0; i < namedAtMost; ++i) {
        listedLabels.append(new QuestionHeadsetLabel(this, true));
    }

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
    // The lines for several stand close together, as one list.
    auto* listed = new QVBoxLayout;
    listed->setSpacing(2);
    for (QuestionHeadsetLabel* line : listedLabels) {
        listed->addWidget(line);
    }
    listed->addWidget(moreLabel);
    column->addLayout(listed);
    column->addWidget(details);
    column->addSpacing(8);
    column->addLayout(buttons);
    column->addStretch();
    hide();

    // The window's size and keys, and every move of the focus, whatever moved it.
    window->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &RemovalQuestion::keepFocusInside);
}

void RemovalQuestion::ask(const QString& serial, const QString& model, bool among)
{
    askedSerial = serial;
    amongOthers = among;
    headsetLabel->name(serial, model);
    present(false);
}

void RemovalQuestion::askSeveral(const QList<QuestionHeadset>& headsets)
{
    askedSerial.clear();
    amongOthers = false;
    rename(headsets);
    present(true);
}

void RemovalQuestion::rename(const QList<QuestionHeadset>& headsets)
{
    headline->setText(removalQuestionSeveralHeadline(int(headsets.size())));
    for (int i = 0; i < listedLabels.size(); ++i) {
        listedLabels[i]->setVisible(i < headsets.size());
        if (i < headsets.size()) {
            listedLabels[i]->name(headsets[i].serial, headsets[i].model);
        }
    }
    const int more = int(headsets.size()) - namedAtMost;
    moreLabel->setVisible(more > 0);
    moreLabel->setText(more > 0 ? removalQuestionMoreHeadsetsText(more) : QString());
}

void RemovalQuestion::present(bool forSeveral)
{
    several = forSeveral;
    if (!several) {
        headline->setText(removalQuestionHeadline());
        for (QuestionHeadsetLabel* line : listedLabels) {
            line->hide();
        }
        moreLabel->hide();
    }
    details->setText(several ? removalQuestionSeveralDetails() : removalQuestionDetails());
    headsetLabel->setVisible(!several);
    if (!isVisible()) {
        focusBefore = window()->focusWidget();
    }
    setGeometry(parentWidget()->rect());
    show();
    raise();
    cancelAnswer->setFocus(Qt::OtherFocusReason);
}

void RemovalQuestion::follow(const HeadsetStatus& status, const QString& model)
{
    // adb not answering says nothing of the headset; the runs after the answer find it out.
    // The question for several follows its headsets through the installer.
    if (!isAsking() || several || status.kind == HeadsetStatus::AdbNotWorking) {
        return;
    }
    if (amongOthers) {
        // Only its own headset's leaving closes it; the devices beside it may come and go.
        bool ready = status.kind == HeadsetStatus::Ready && status.serial == askedSerial;
        for (const DeviceLine& device : status.devices) {
            ready = ready || (device.serial == askedSerial &&
                              classifyDeviceState(device.state) == DeviceState::Ready);
        }
        if (!ready && closeQuestion()) {
            emit withdrawn(status);
        }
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
