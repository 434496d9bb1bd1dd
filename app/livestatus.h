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

private:
    QLabel* headsetStatusLabel;
    CRunProgress* runProgress;
};
