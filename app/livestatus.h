#pragma once

#include <QWidget>

class CRunProgress;
class QLabel;
struct HeadsetStatus;

// The rows under the buttons: the headset's status line and the long runs' progress. None of it
// writes to the log: the log keeps its lines for what the clicks do.
class CLiveStatus : public QWidget
{
    Q_OBJECT

public:
    explicit CLiveStatus(QWidget* parent = nullptr);

    void showHeadsetStatus(const HeadsetStatus& status, const QString& model);
    CRunProgress* progress() const { return runProgress; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One line whatever the text: what does not fit is elided, and the whole goes to the tooltip,
    // so that no text from adb changes the window's size.
    void render();

    QLabel* headsetStatusLabel;
    QString bulletColour;
    QString statusText;
    CRunProgress* runProgress;
};
