#include "flowclick.h"

#include "packageflows.h"

#include <QEventLoop>
#include <QPushButton>

CFlowClick::CFlowClick(PackageFlows* packageFlows, const QList<QPushButton*>& flowButtons,
                       QWidget* clickedWindow)
    : QObject(clickedWindow), flows(packageFlows), buttons(flowButtons), window(clickedWindow)
{
    connect(flows, &PackageFlows::busyChanged, this, &CFlowClick::onBusyChanged);
    connect(flows, &PackageFlows::finished, this,
            [this](PackageOperation, bool done) { succeeded = done; });
}

bool CFlowClick::run(PackageOperation operation)
{
    if (flows->isBusy()) {
        return false;
    }
    focused = window->focusWidget();
    succeeded = false;
    QEventLoop verdict;
    connect(flows, &PackageFlows::finished, &verdict, &QEventLoop::quit);
    if (!flows->start(operation)) {
        return false;
    }
    if (flows->isBusy() && !flows->isWaitingForWakeUp()) {
        verdict.exec();
        if (flows->isBusy()) {
            // The loop was told to quit: the program is ending.
            flows->close();
        }
    }
    return succeeded;
}

void CFlowClick::onBusyChanged(bool busy)
{
    for (QPushButton* button : buttons) {
        button->setEnabled(!busy);
    }
    if (!busy && focused && buttons.contains(qobject_cast<QPushButton*>(focused.data()))) {
        focused->setFocus();
    }
}
