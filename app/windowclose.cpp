#include "windowclose.h"

#include "removalquestion.h"
#include "runprogress.h"

#include <QDialog>
#include <QKeyEvent>
#include <QTimer>

WindowClose::WindowClose(QDialog* closedWindow, RemovalQuestion* removalQuestion,
                         RunProgress* runProgress)
    : QObject(closedWindow), window(closedWindow), question(removalQuestion), progress(runProgress)
{
    window->installEventFilter(this);
    connect(question, &RemovalQuestion::closed, this, [this] { sinceQuestion.start(); });
}

bool WindowClose::mayClose()
{
    if (!running) {
        return true;
    }
    pending = true;
    // Nothing is removed; the flow ends at once with its line, and the window with it.
    if (question->isAsking()) {
        question->cancel();
    }
    if (running) {
        progress->tellClosing();
    }
    return false;
}

void WindowClose::runBusy(bool busy)
{
    running = busy;
    if (!busy && pending) {
        pending = false;
        // Queued, so that the verdict's line is in the log and the flow has returned first.
        QTimer::singleShot(0, window, &QDialog::reject);
    }
}

bool WindowClose::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window && event->type() == QEvent::KeyPress && !question->isAsking()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape &&
            (key->isAutoRepeat() ||
             (sinceQuestion.isValid() && sinceQuestion.elapsed() < quietMs))) {
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
