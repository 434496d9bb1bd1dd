/*
 * Starts a flow per click unless one is running, and keeps the buttons disabled while the
 * installer is busy.
 */
#include "flowclick.h"

#include "installer.h"

#include <QPushButton>

FlowClick::FlowClick(Installer* flowInstaller, const QList<QPushButton*>& flowButtons,
                     QWidget* clickedWindow)
    : QObject(clickedWindow), installer(flowInstaller), buttons(flowButtons), window(clickedWindow)
{
    connect(installer, &Installer::busyChanged, this, &FlowClick::onBusyChanged);
}

void FlowClick::run(PackageOperation operation)
{
    if (installer->isBusy()) {
        return;
    }
    // Read before the start, because Qt moves the focus off a button once it is disabled.
    focused = window->focusWidget();
    // One device listed: the run on it, as ever; several: a run on each ready headset.
    installer->startClick(operation);
}

void FlowClick::onBusyChanged(bool busy)
{
    for (QPushButton* button : buttons) {
        button->setEnabled(!busy);
    }
    // Only after the loop: a disabled button cannot take focus.
    if (!busy && focused && buttons.contains(qobject_cast<QPushButton*>(focused.data()))) {
        focused->setFocus();
    }
}
