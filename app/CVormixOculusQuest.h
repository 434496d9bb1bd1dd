#pragma once

#include "loglevel.h"
#include "packageoperation.h"
#include "ui_CVormixOculusQuest.h"
#include "windowdrag.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class FlowClick;
class FocusRing;
class HelpPages;
class LiveStatus;
class LogPane;
class RemovalQuestion;
class Installer;
class WindowClose;

// The program's one window: the form, its styles, and what it shows of the installer's work.
// Install and Uninstall run in packages/ (Installer), adb in device/.
class CVormixOculusQuest : public QDialog
{
    Q_OBJECT

public:
    explicit CVormixOculusQuest(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CVormixOculusQuest() override;

    // Escape and the window manager's close both end here; during a flow the window closes once
    // its verdict is in.
    void reject() override;
    // A line from before the window existed: where the one-copy lock went, and why.
    void appendStartNote(const QString& line) { appendLog(LogLevel::Info, line); }

    // Asks where "Save report..." writes, given the suggested path; an empty answer saves nothing.
    // A file chooser unless a test sets another.
    void setReportFileChooser(std::function<QString(const QString& suggested)> chooser);

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A press on any part that is not a control moves the frameless window.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private slots:
    void on_installPushButton_clicked();
    void on_uninstallPushButton_clicked();
    void on_closePushButton_clicked();
    void on_youtubePushButton_clicked();
    void on_pdfPushButton_clicked();

private:
    void appendLog(LogLevel level, const QString& message);
    // Keys, focus and the sharp header image.
    void prepareWindowForPeople();
    // On a screen lower than the window, the log shows fewer lines, down to three.
    void fitToScreen();
    // The log's "Copy report" and "Save report...": what support needs, on the clipboard or in
    // a file.
    void copySupportReport();
    void saveSupportReport();
    QString supportReportText() const;
    // A path as the report words it.
    QString privatePath(const QString& path) const;

    // The clicks' flows; each starts its flow and returns, the verdict comes to the log.
    void installPackage();
    void uninstallPackage();
    void startFlow(PackageOperation operation);
    // The list of devices in place of the status line, fed from the installer's listing.
    void followHeadsetRows();
    // The model adb gives for a listed serial; empty when not known.
    QString modelOf(const QString& serial) const;

    Ui_CVormixOculusQuestClass ui;
    Installer* installer = nullptr;
    FlowClick* flowClick = nullptr;
    LogPane* logPane = nullptr;
    LiveStatus* liveStatus = nullptr;
    HelpPages* helpPages = nullptr;
    FocusRing* focusRing = nullptr;
    RemovalQuestion* removalQuestion = nullptr;
    WindowClose* windowClose = nullptr;
    WindowDrag drag{this};
    bool wakeUpDone = false;
    std::function<QString(const QString&)> reportFileChooser;
};
