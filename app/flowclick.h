#pragma once

#include "packageoperation.h"

#include <QList>
#include <QObject>
#include <QPointer>

class Installer;
class QPushButton;
class QWidget;

// An Install or Uninstall click: both buttons disabled while the flow runs, and the keyboard
// focus given back after it. The click starts the flow and returns; the verdict comes later.
class FlowClick : public QObject
{
    Q_OBJECT

public:
    FlowClick(Installer* installer, const QList<QPushButton*>& buttons, QWidget* window);

    // Refused while a flow is under way or the program is ending.
    void run(PackageOperation operation);

private:
    void onBusyChanged(bool busy);

    Installer* installer;
    QList<QPushButton*> buttons;
    QWidget* window;
    // Disabling the focused button moves the focus away; a keyboard user gets it back after.
    QPointer<QWidget> focused;
};
