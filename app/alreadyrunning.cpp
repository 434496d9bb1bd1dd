#include "alreadyrunning.h"

#include "windowwords.h"

#include <QMessageBox>
#include <QTextStream>

int showAlreadyRunning(qint64 otherProcessId)
{
    QMessageBox box(QMessageBox::Warning, alreadyRunningTitle(), alreadyRunningHeadline());
    box.setInformativeText(alreadyRunningDetails(otherProcessId));
    box.setStandardButtons(QMessageBox::Close);
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    // The main window's colours.
    box.setStyleSheet(QStringLiteral(
        "QMessageBox { background-color: #2d2d2d; } QLabel { color: #cccccc; } "
        "QPushButton { background-color: #e2b639; color: #222222; padding: 4px 16px; }"));
    box.exec();
    // The program did not start.
    return 1;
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
        return 3;
    case SingleInstance::Claim::OtherSilent:
    case SingleInstance::Claim::First:
        break;
    }
    terminal << doesNotAnswerLine(other.processId) << '\n';
    terminal.flush();
    return showAlreadyRunning(other.processId);
}
