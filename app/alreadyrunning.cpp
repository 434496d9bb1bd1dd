#include "alreadyrunning.h"

#include <QMessageBox>

int showAlreadyRunning(qint64 otherProcessId)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Vormix Oculus Quest"),
                    QStringLiteral("Vormix Oculus Quest is already running"));
    box.setInformativeText(
        QStringLiteral("Another copy of the program (process %1) is open but does not answer. "
                       " Close that window, or end that process, then start the program "
                       "again. Two copies never work on the headset at once.")
            .arg(otherProcessId));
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
