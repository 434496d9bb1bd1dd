#pragma once

#include "failurewords.h"
#include "logline.h"
#include "ui_CVormixOculusQuest.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>

class AdbSession;
class CFocusRing;
class CRunProgress;
class DeviceTracker;
class QLabel;
class QProcess;
struct HeadsetStatus;

// The installer's one window. Its members of the device bridge are short wrappers around the adb
// session of device/ (app/adbbridge.cpp); the install and removal flows sit in packages/.
class CVormixOculusQuest : public QDialog
{
    Q_OBJECT

public:
    explicit CVormixOculusQuest(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CVormixOculusQuest() override;

    // Escape and the window manager's close both end here; refused while a flow runs, so that
    // the window stays until its verdict.
    void reject() override;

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

    // The window's behaviour for people: keys, focus, help pages, sharp images, the log's size.
    void prepareWindowForPeople();
    void fitLogToWholeLines(int lines);
    // On a screen lower than the window, the log shows fewer lines, down to three.
    void fitToScreen();
    void alignLogToWholeLines(int newestLinePosition);
    void openHelpPage(const char* address, const QString& name);
    void setStaysOnTop(bool onTop);

    bool runAdbCommand(QStringList arguments, QString& output, QString& errors,
                       bool removeLineBreaks, bool waitForFinish);
    QString getDeviceID(bool& authorized);
    QString getExternalStorage();
    QString getInstalledPackageID();
    bool installPackage();
    bool uninstallPackage();

    // Runs adb's device listing once the window is shown, to wake adb's server and the headset's
    // connection; the answer is not needed yet.
    void wakeUpAdb();

    // The Install and Uninstall clicks: one at a time, with both buttons disabled meanwhile. A
    // click during the wake-up run waits for its end.
    using Flow = void (CVormixOculusQuest::*)();
    void runPackageFlow(Flow flow);
    void runFlowNow(Flow flow, QWidget* focused);
    void installViewer();
    void uninstallViewer();
    // Shared by both flows: the file and headset checks, and the long adb run: its start, the
    // wait for its end, and the verdict line.
    bool checkReadyForPackageWork();
    bool startPackageRun(const QStringList& arguments);
    void reportPackageRun(PackageOperation operation, const QString& successLine,
                          const QString& failurePrefix, const QString& dataLeft = QString());

    // The headset's status line and the long runs' progress (app/livestatus.cpp). A run whose
    // headset is gone for longer than the grace time is stopped.
    void prepareLiveStatus();
    void showHeadsetStatus(const HeadsetStatus& status, const QString& model);
    void beginRunWatch(PackageOperation operation);
    void checkRunHeadset();
    void endRunWatch();

    Ui_CVormixOculusQuestClass ui;
    QString adbPath;
    QString apkPath;
    QProcess* adbProcess = nullptr;
    // Every adb run goes through it, on adbProcess.
    AdbSession* adbSession = nullptr;
    // True from the start of an Install or Uninstall click until its verdict, so that no second
    // run is put on the busy process object.
    bool packageWorkRunning = false;
    bool wakeUpDone = false;
    bool wakeUpRunning = false;
    Flow pendingFlow = nullptr;
    // Set by uninstallPackage: why the viewer's data stayed on the headset, if it did.
    QString viewerDataLeft;
    QWidget* pendingFocus = nullptr;

    DeviceTracker* deviceTracker = nullptr;
    QLabel* headsetStatusLabel = nullptr;
    CRunProgress* runProgress = nullptr;
    static constexpr int headsetGoneGraceMs = 5000;
    QTimer headsetGoneTimer;
    QString runSerial;
    bool watchingRun = false;
    // The run's headset left the listing at some point, and whether it stayed away so long that
    // the run was stopped.
    bool headsetLeftDuringRun = false;
    bool headsetGone = false;

    CFocusRing* focusRing = nullptr;
    // Where the newest log line starts and the scroll position that showed it, so that the view
    // keeps showing it when the text wraps anew.
    bool logShowsNewest = false;
    int logNewestPosition = 0;
    int logNewestValue = 0;
    // Set while the window has stepped back from the top for a help page, until it is used again.
    bool backOnTopWhenActivated = false;
    bool leftForHelpPage = false;
    // The press point inside the window; a drag is pending from the press until the mouse
    // moves, and left to us where the window manager refuses its own move.
    QPoint dragOffset;
    bool dragPending = false;
    bool draggingByHand = false;
};
