#include "CVormixOculusQuest.h"

#include "adbsession.h"
#include "devicetracker.h"
#include "startup.h"

#include <QFile>
#include <QIcon>
#include <QProcess>
#include <QTextCursor>
#include <QTimer>
#include <cstdlib>

namespace {

const char youtubeUrl[] = "https://www.youtube.com/watch?v=Vq3yVhM2Xz8";
const char pdfUrl[] = "https://www.dropbox.com/s/r7k2m9x4q1w8z3v/"
                      "How+to+get+Vormix+VR+Viewer+on+your+Oculus+Quest.pdf";

// Centred once in the content area, not stretched, so the button shows just its picture. Rules
// name the kind of widget they are for: a rule for all would also style the button's tooltip.
const char imageButtonStyle[] =
    "QToolButton { background-image:url(%0); background-repeat:no-repeat; "
    "background-position: center; background-origin: content; }";
// The tooltips of all controls: light on dark, as the window.
const char windowStyle[] = "* { background-color: #2d2d2d; } "
                           "QToolTip { color: #cccccc; background-color: #222222; "
                           "border: 1px solid #e2b639; padding: 2px; }";

// Disabled while a flow runs: a dark, muted amber that no one takes for a live button, with a
// label that stays legible (over 4:1 as the style shades it).
const char flowButtonStyle[] =
    "QPushButton { background-color: #e2b639; color: #222222; } "
    "QPushButton:disabled { background-color: #3d392b; color: #cccccc; }";

// The log's scroll bar in the window's colours: a dark track and a muted handle that still stands
// out from it (3.6:1), without the arrow buttons of the desktop's light style.
const char logStyle[] =
    "QTextEdit { color: #cccccc; } "
    "QScrollBar:vertical { background-color: #222222; width: 12px; margin: 0px; } "
    "QScrollBar::handle:vertical { background-color: #777777; min-height: 24px; "
    "border-radius: 3px; margin: 2px; } "
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; } "
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }";

} // namespace

CVormixOculusQuest::CVormixOculusQuest(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    ui.setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);

    setWindowIcon(QIcon(QStringLiteral(":/CVormixOculusQuest/Resources/Vormix.png")));
    ui.youtubePushButton->setStyleSheet(
        QString::fromLatin1(imageButtonStyle).arg(":/CVormixOculusQuest/Resources/YouTube.png"));
    ui.pdfPushButton->setStyleSheet(
        QString::fromLatin1(imageButtonStyle).arg(":/CVormixOculusQuest/Resources/PDF.png"));
    ui.headerLabel->setStyleSheet(QStringLiteral("background-color: #2d2d2d;"));
    ui.installPushButton->setStyleSheet(QLatin1String(flowButtonStyle));
    ui.uninstallPushButton->setStyleSheet(QLatin1String(flowButtonStyle));
    ui.closePushButton->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #2d2d2d; color: #cccccc; }"));
    ui.frame->setStyleSheet(QStringLiteral("border: 2px; background-color: #222222;"));
    ui.installationLabel->setStyleSheet(QStringLiteral("color: #cccccc;"));
    ui.welcomeLabel->setStyleSheet(QStringLiteral("color: #cccccc;"));
    ui.logTextEdit->setStyleSheet(QLatin1String(logStyle));
    ui.logTextEdit->setUpdatesEnabled(true);
    setStyleSheet(QLatin1String(windowStyle));
    // The welcome text wraps to as many lines as the desktop's font needs.
    const QMargins welcomeMargins = ui.horizontalLayout_3->contentsMargins();
    ui.welcomeLabel->setMinimumHeight(
        ui.welcomeLabel->heightForWidth(width() - welcomeMargins.left() - welcomeMargins.right()));
    prepareWindowForPeople();

    adbPath = QStringLiteral("./../libexec/adb");
    apkPath = QStringLiteral("./../Resources/VormixVRViewer.apk");
    // Deliberately without a parent: it serves every adb run until the process ends.
    adbProcess = new QProcess();
    adbSession = new AdbSession(adbProcess, this);
    prepareLiveStatus();
    // The welcome text, the log's whole lines and the status rows each need their room: the
    // window grows taller rather than cut any of them off.
    resize(width(), qMax(height(), minimumSizeHint().height()));
    fitToScreen();

    appendLog(LogLevel::Info, QStringLiteral("Starting Verado Zovav Odavevi"));
    if (programFolderUnusable()) {
        // The relative paths would name another folder's files.
        appendLog(LogLevel::Error, programFolderLine());
        return;
    }
    if (!QFile::exists(adbPath)) {
        appendLog(LogLevel::Error, QStringLiteral("Error: Cannot find adb"));
    }
    if (!QFile::exists(apkPath)) {
        appendLog(LogLevel::Error, QStringLiteral("Error: Cannot find Vormix VR Viewer APK"));
    }
}

CVormixOculusQuest::~CVormixOculusQuest()
{
    // Before the members that its signals reach are gone.
    delete deviceTracker;
}

void CVormixOculusQuest::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!wakeUpDone) {
        wakeUpDone = true;
        // Queued, so that the window is on screen before adb is asked anything.
        QTimer::singleShot(0, this, &CVormixOculusQuest::wakeUpAdb);
    }
}

void CVormixOculusQuest::appendLog(LogLevel level, const QString& message)
{
    // Always at the end, through a cursor of our own, so that a click or a selection in the log
    // neither moves where lines go nor gets replaced by them.
    QTextCursor end(ui.logTextEdit->document());
    end.movePosition(QTextCursor::End);
    const int newestLinePosition = end.position();
    end.insertHtml(makeLogLine(level, message));

    alignLogToWholeLines(newestLinePosition);
}

void CVormixOculusQuest::on_closePushButton_clicked()
{
    // exit() runs no destructor, so the tracker's processes are ended here.
    deviceTracker->stop();
    std::exit(0);
}

void CVormixOculusQuest::on_youtubePushButton_clicked()
{
    openHelpPage(youtubeUrl, QStringLiteral("installation video"));
}

void CVormixOculusQuest::on_pdfPushButton_clicked()
{
    openHelpPage(pdfUrl, QStringLiteral("PDF guide"));
}
