#pragma once

#include "loglevel.h"
#include "ui_CVormixOculusQuest.h"
#include "windowdrag.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class AdbServerGate;
class AdbSession;
class CFlowClick;
class CFocusRing;
class CHelpPages;
class CLiveStatus;
class CLogPane;
class CRemovalQuestion;
class CWindowClose;
class DeviceTracker;
class PackageFlows;
class QProcess;
class RunWatch;
class ShippedPackage;
class ViewerOnHeadset;

// The installer's one window: the form, its styles, and the wiring of the parts that do the work.
// Install and Uninstall run in packages/ (PackageFlows), adb in device/.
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
    // The log's "Copy report": what support needs, on the clipboard.
    void copySupportReport();

    // adb's short answers, waited for on the spot through the session; the flows run their own
    // steps and use none of these.
    bool runAdbCommand(QStringList arguments, QString& output, QString& errors,
                       bool removeLineBreaks, bool waitForFinish);
    QString getDeviceID(bool& authorized);
    QString getExternalStorage();
    QString getInstalledPackageID();
    // The clicks' flows, each returning once its verdict is in.
    bool installPackage();
    bool uninstallPackage();

    Ui_CVormixOculusQuestClass ui;
    QString adbPath;
    QString apkPath;
    QProcess* adbProcess = nullptr;
    // Every adb run of the flows goes through it, on adbProcess.
    AdbSession* adbSession = nullptr;
    DeviceTracker* deviceTracker = nullptr;
    PackageFlows* flows = nullptr;
    // Asked before every adb run of the flows: the client would kill another program's server.
    AdbServerGate* serverGate = nullptr;
    RunWatch* runWatch = nullptr;
    CFlowClick* flowClick = nullptr;
    CLogPane* logPane = nullptr;
    CLiveStatus* liveStatus = nullptr;
    CHelpPages* helpPages = nullptr;
    CFocusRing* focusRing = nullptr;
    ShippedPackage* shippedPackage = nullptr;
    ViewerOnHeadset* viewerOnHeadset = nullptr;
    CRemovalQuestion* removalQuestion = nullptr;
    CWindowClose* windowClose = nullptr;
    CWindowDrag drag{this};
    bool wakeUpDone = false;
};
