#pragma once

#include "headsetstatus.h"

#include <QFrame>
#include <QList>
#include <QPointer>

class QuestionHeadsetLabel;
class QLabel;
class QPushButton;

// A headset the question names: its serial and its model, empty when not known.
struct QuestionHeadset
{
    QString serial;
    QString model;
};

// The question before Uninstall deletes anything: a panel over the whole window, so that it
// stands in front with or without a window manager. Cancel is the default and Escape's answer;
// Remove is reached with Tab or the arrows and pressed with Space or Enter. While it asks, the
// keyboard focus stays on its two answers and nothing else in the window can be reached.
class RemovalQuestion : public QFrame
{
    Q_OBJECT

public:
    explicit RemovalQuestion(QWidget* window);

    // Covers the window and takes the focus, on Cancel; the answer comes through answered().
    // The headset is named by its model and its shortened serial, each empty when not known.
    // amongOthers: the run was given this headset among the devices listed, so that only its
    // own leaving closes the question, not another device's coming or going.
    void ask(const QString& serial, const QString& model, bool amongOthers = false);
    // One question for several headsets, naming how many and which; the answer is for all of
    // them. The installer follows them as they leave (rename()), not the tracker's status.
    void askSeveral(const QList<QuestionHeadset>& headsets);
    // The headsets still asked about, while the question for several is open.
    void rename(const QList<QuestionHeadset>& headsets);
    // The most the question names one by one; the rest it counts.
    static constexpr int namedAtMost = 5;
    bool isAsking() const { return isVisible(); }
    // Answers Cancel, as Escape does.
    void cancel() { answer(false); }

    QPushButton* cancelButton() const { return cancelAnswer; }
    QPushButton* removeButton() const { return removeAnswer; }

public slots:
    // The tracker's word on the headsets: while the question asks, a headset that is no longer
    // the ready one, or another in its place, closes it through withdrawn(). Asked without a
    // serial, the first ready headset is taken as the one asked about.
    void follow(const HeadsetStatus& status, const QString& model);

signals:
    void answered(bool removeIt);
    // Closed without an answer, as the headset it named is gone or not alone any more.
    void withdrawn(const HeadsetStatus& now);
    // Hidden, whichever way; just before answered() or withdrawn().
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void answer(bool removeIt);
    // Hides, gives the focus back, and tells closed(); false when it was not asking.
    bool closeQuestion();
    void keepFocusInside(QWidget* before, QWidget* now);
    // Over the window with the focus on Cancel, worded for one headset or for several.
    void present(bool forSeveral);

    QPushButton* cancelAnswer;
    QPushButton* removeAnswer;
    QLabel* headline;
    QLabel* details;
    QuestionHeadsetLabel* headsetLabel;
    // For several: one line each, and how many more.
    QList<QuestionHeadsetLabel*> listedLabels;
    QLabel* moreLabel;
    QString askedSerial;
    bool amongOthers = false;
    bool several = false;
    // The control that had the focus before the question, to get it back after.
    QPointer<QWidget> focusBefore;
};
