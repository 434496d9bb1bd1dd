#pragma once

#include "logline.h"
#include "ui_CVormixOculusQuest.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QProcess;

// The installer's one window. All of the program's state and work lives here; the members of the
// device bridge sit in device/, the install and removal flows in packages/.
class CVormixOculusQuest : public QDialog
{
    Q_OBJECT

public:
    explicit CVormixOculusQuest(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CVormixOculusQuest() override;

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
    QString getDeviceID(bool& authorized, int& deviceCount);
    QString getExternalStorage();
    QString getInstalledPackageID();
    bool installPackage();
    bool uninstallPackage();

    // The Install and Uninstall clicks: one at a time, with both buttons disabled meanwhile.
    void runPackageFlow(void (CVormixOculusQuest::*flow)());
    void installViewer();
    void uninstallViewer();
    // Shared by both flows: the file and headset checks, and the long adb run: its start, the
    // wait for its end, and the verdict line.
    bool checkReadyForPackageWork();
    bool startPackageRun(const QStringList& arguments);
    void reportPackageRun(bool started, const QString& successLine, const QString& failurePrefix);

    Ui_CVormixOculusQuestClass ui;
    QString adbPath;
    QString apkPath;
    QProcess* adbProcess = nullptr;
    // True from the start of an Install or Uninstall click until its verdict, so that no second
    // run is put on the busy process object.
    bool packageWorkRunning = false;
};
