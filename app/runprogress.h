#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <memory>

class QLabel;
class TransferEstimate;
class QProgressBar;

// The progress of a long adb run under the buttons. An install shows the share of the package
// that adb has read, its speed and the time left, then that the headset is installing; where
// that cannot be measured, and for a removal, the time so far, counted once a second, without a
// bar.
class RunProgress : public QWidget
{
    Q_OBJECT

public:
    explicit RunProgress(QWidget* parent = nullptr);
    ~RunProgress() override;

    // A click's short step: what it waits for and the time so far; once adb has kept it waiting
    // for a while, that too, and what it may mean.
    // After unansweredAfterMs without adb's answer the row says so.
    void beginWait(const QString& what, int unansweredAfterMs);
    // The samples come through showTransfer(); until the first, the row says it sends.
    void beginInstall();
    // How far adb has read the package (-1 while unknown), its size, and ms since the start.
    void showTransfer(qint64 sent, qint64 total, qint64 elapsedMs);
    void beginRemoval();
    void finish();
    // The window was asked to close during the run: from now on the row says that it closes once
    // the outcome is in the log, with the time so far; the step it showed goes to the tooltip.
    void tellClosing();

private:
    void tick();
    void sampleStep();
    // While the window waits to close, the row says so and the step goes to the tooltip.
    void present();
    void showShare(int percent, const QString& text);
    void showBusy(const QString& text);

    QProgressBar* bar;
    QLabel* label;
    QTimer ticker;
    QElapsedTimer clock;
    std::unique_ptr<TransferEstimate> estimate;
    int unansweredMs = 0;
    bool measured = false;
    bool closing = false;
    // From a begin to finish().
    bool stepShown = false;
    // The transfer's own samples tell an install's step, not the ticker.
    bool installing = false;
    // What the row shows of the run, also while it says that the window closes.
    QString stepText;
    // The short step waited for, while there is one.
    QString waitingFor;
};
