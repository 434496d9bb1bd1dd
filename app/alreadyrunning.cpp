#include "alreadyrunning.h"

#include "windowwords.h"

#include <QMessageBox>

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
