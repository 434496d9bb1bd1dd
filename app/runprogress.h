#pragma once

#include "transferprogress.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <memory>

class QLabel;
class QProgressBar;

// The progress of a long adb run under the buttons. An install shows the share of the package
// that adb has read, its speed and the time left, then that the headset is installing; where
// that cannot be measured, and for a removal, the time so far, counted once a second, without a
// bar.
class CRunProgress : public QWidget
{
    Q_OBJECT

public:
    explicit CRunProgress(QWidget* parent = nullptr);
    ~CRunProgress() override;

    // A click's short step: what it waits for and the time so far; once adb has kept it waiting
    // for a while, that too, and what it may mean.
    void beginWait(const QString& what);
    void beginInstall(qint64 adbProcessId, const QString& packagePath);
    void beginRemoval();
    void finish();
    // The window was asked to close during the run: from now on the row says that it closes once
    // the outcome is in the log, with the time so far; the step it showed goes to the tooltip.
    void tellClosing();

    // How often it looks while adb sends; each look reads one small file under /proc.
    static constexpr int sampleIntervalMs = 250;
    // After this long without adb's answer the row says so.
    static constexpr int unansweredAfterMs = 5000;

private:
    void sample();
    void sampleStep();
    void showShare(int percent, const QString& text);
    void showBusy(const QString& text);

    QProgressBar* bar;
    QLabel* label;
    QTimer ticker;
    QElapsedTimer clock;
    std::unique_ptr<FileReadMeter> meter;
    std::unique_ptr<TransferEstimate> estimate;
    bool measured = false;
    bool closing = false;
    // From a begin to finish().
    bool stepShown = false;
    // What the row shows of the run, also while it says that the window closes.
    QString stepText;
    // The short step waited for, while there is one.
    QString waitingFor;
};
