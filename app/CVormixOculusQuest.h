#pragma once

#include "logline.h"
#include "ui_CVormixOculusQuest.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class AdbSession;
class QProcess;

// The installer's one window. Its members of the device bridge are short wrappers around the adb
// session of device/ (app/adbbridge.cpp); the install and removal flows sit in packages/.
class CVormixOculusQuest : public QDialog
{
    Q_OBJECT

public:
    explicit CVormixOculusQuest(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CVormixOculusQuest() override;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void on_installPushButton_clicked();
    void on_uninstallPushButton_clicked();
    void on_closePushButton_clicked();
    void on_youtubePushButton_clicked();
    void on_pdfPushButton_clicked();

private:
    void appendLog(LogLevel level, const QString& message);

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
    void reportPackageRun(const QString& successLine, const QString& failurePrefix,
                          const QString& dataLeft = QString());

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
};
