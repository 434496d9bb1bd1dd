#pragma once

#include <QFrame>
#include <QPointer>

class QPushButton;

// The question before Uninstall deletes anything: a panel over the whole window, so that it
// stands in front with or without a window manager. Cancel is the default and Escape's answer;
// Remove is reached with Tab and pressed with Space or Enter.
class CRemovalQuestion : public QFrame
{
    Q_OBJECT

public:
    explicit CRemovalQuestion(QWidget* window);

    // Covers the window and takes the focus, on Cancel; the answer comes through answered().
    void ask();
    bool isAsking() const { return isVisible(); }

    QPushButton* cancelButton() const { return cancel; }
    QPushButton* removeButton() const { return remove; }

signals:
    void answered(bool removeIt);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void answer(bool removeIt);

    QPushButton* cancel;
    QPushButton* remove;
    // The control that had the focus before the question, to get it back after.
    QPointer<QWidget> focusBefore;
};
