#pragma once

#include "apkmanifest.h"
#include "headsetfacts.h"
#include "headsetgauges.h"
#include "headsetstatus.h"

#include <QWidget>

class HeadsetRows;
class RunProgress;
class QLabel;

// The rows under the buttons: the headset's status line, or with two devices or more the list of
// them in its place, and the long runs' progress. None of it writes to the log: the log keeps its
// lines for what the clicks do.
class LiveStatus : public QWidget
{
    Q_OBJECT

public:
    explicit LiveStatus(QWidget* parent = nullptr);

    void showHeadsetStatus(const HeadsetStatus& status, const QString& model);
    // The viewer on a ready headset, told after the headset's own status; kept until that
    // headset is no longer the ready one.
    void showViewer(const QString& serial, const InstalledVersion& viewer);
    // The same headset's battery and free space; kept as the viewer is.
    void showGauges(const QString& serial, const HeadsetGauges& gauges);
    void setShippedPackage(const ApkManifest& manifest);
    // Said in the status line's tooltip whatever the status: that the headset is simulated.
    void setNote(const QString& text);
    RunProgress* progress() const { return runProgress; }
    HeadsetRows* rows() const { return headsetRows; }
    // Whether the list of devices stands in place of the status line.
    bool showsList() const { return listShown; }

signals:
    void listShownChanged(bool shown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One line whatever the text: what does not fit is elided, and the whole goes to the tooltip,
    // so that no text from adb changes the window's size.
    void render();
    // The list while it has two rows or more, unless adb itself is not working: then the line
    // says so.
    void chooseLineOrList();

    HeadsetStatus status;
    QString model;
    bool statusKnown = false;
    QString viewerSerial;
    InstalledVersion viewer;
    QString gaugesSerial;
    HeadsetGauges gauges;
    ApkManifest shipped;
    QString note;
    QLabel* headsetStatusLabel;
    HeadsetRows* headsetRows;
    RunProgress* runProgress;
    bool listShown = false;
};
