#pragma once

#include <QElapsedTimer>
#include <QObject>

class RemovalQuestion;
class RunProgress;
class QDialog;

// Escape and the window manager's close. During a run neither ends the program at once: the
// progress row says that it closes once the outcome is in the log, and it closes then; a question
// before Uninstall that is open is cancelled first. An Escape that comes right after the question
// closed, or one that the key repeats, is still the question's and closes nothing.
class WindowClose : public QObject
{
    Q_OBJECT

public:
    WindowClose(QDialog* window, RemovalQuestion* question, RunProgress* progress);

    // The window's reject() asks: true when the window may close now; otherwise the request is
    // kept for the run's verdict.
    bool mayClose();
    // Told whether a run is under way; its end carries out a request kept meanwhile.
    void runBusy(bool busy);

    // How long after the question an Escape is still its own; tests set it.
    static constexpr int escapeAfterQuestionMs = 500;
    void setEscapeAfterQuestion(int ms) { quietMs = ms; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDialog* window;
    RemovalQuestion* question;
    RunProgress* progress;
    bool running = false;
    bool pending = false;
    QElapsedTimer sinceQuestion;
    int quietMs = escapeAfterQuestionMs;
};
