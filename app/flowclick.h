#pragma once

#include "packageoperation.h"

#include <QList>
#include <QObject>
#include <QPointer>

class PackageFlows;
class QPushButton;
class QWidget;

// An Install or Uninstall click: both buttons disabled while the flow runs, the keyboard focus
// given back after it, and a click that returns once its verdict is in, as it did when adb was
// waited for on the spot. A click during the wake-up run returns at once; its flow follows.
class CFlowClick : public QObject
{
    Q_OBJECT

public:
    CFlowClick(PackageFlows* flows, const QList<QPushButton*>& buttons, QWidget* window);

    // False when the flow was refused or did not succeed.
    bool run(PackageOperation operation);

private:
    void onBusyChanged(bool busy);

    PackageFlows* flows;
    QList<QPushButton*> buttons;
    QWidget* window;
    // Disabling the focused button moves the focus away; a keyboard user gets it back after.
    QPointer<QWidget> focused;
    bool succeeded = false;
};
