#include "alreadyrunning.h"

#include "windowwords.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QTextStream>
#include <unistd.h>

namespace {

// The main window's colours. The button's ring is the window's focus grey outside the amber; it
// is drawn in the box's grey while the button has no focus, so the button keeps its size.
const char boxStyle[] =
    "QMessageBox { background-color: #2d2d2d; } QLabel { color: #cccccc; } "
    "QPushButton { background-color: #e2b639; color: #222222; padding: 4px 16px; "
    "border: 2px solid #2d2d2d; } "
    "QPushButton:hover { background-color: #f7d676; } "
    "QPushButton:focus { border: 2px solid #cccccc; }";

int showBox(QMessageBox::Icon icon, const QString& details)
{
    QMessageBox box(icon, alreadyRunningTitle(), alreadyRunningHeadline());
    box.setInformativeText(details);
    box.setStandardButtons(QMessageBox::Close);
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    box.setStyleSheet(QLatin1String(boxStyle));
    return box.exec();
}

// Started from a menu or a file manager: no terminal shows the line, so the screen must.
bool withoutTerminal()
{
    return !isatty(STDIN_FILENO) && !isatty(STDOUT_FILENO) && !isatty(STDERR_FILENO);
}

// On these platforms no one sees a window.
bool onAScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

int showAlreadyRunning(qint64 otherProcessId)
{
    showBox(QMessageBox::Warning, alreadyRunningDetails(otherProcessId));
    // The program did not start.
    return 1;
}

void showRunsElsewhere(const CopyFacts& other)
{
    showBox(QMessageBox::Information, runsElsewhereLine(other));
}

int endSecondStart(SingleInstance::Claim claim, const CopyFacts& other)
{
    // The terminal that started this copy, which may be all that a second start has to show.
    QTextStream terminal(stderr);
    switch (claim) {
    case SingleInstance::Claim::OtherRaised:
        terminal << broughtToFrontLine(other.processId) << '\n';
        return 0;
    case SingleInstance::Claim::OtherElsewhere:
        terminal << runsElsewhereLine(other) << '\n';
        terminal.flush();
        if (withoutTerminal() && onAScreen()) {
            showRunsElsewhere(other);
        }
        return 3;
    case SingleInstance::Claim::OtherSilent:
    case SingleInstance::Claim::First:
        break;
    }
    terminal << doesNotAnswerLine(other.processId) << '\n';
    terminal.flush();
    return showAlreadyRunning(other.processId);
}
