#include "livestatus.h"

#include "adbwords.h"
#include "headsetstatus.h"
#include "runprogress.h"
#include "windowwords.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

const char* bulletColour(HeadsetStatus::Kind kind)
{
    switch (kind) {
    case HeadsetStatus::Ready:
        return "#6cc070";
    case HeadsetStatus::NoHeadset:
    case HeadsetStatus::WaitingForAuthorisation:
        return "#e2b639";
    default:
        return "#cc4400";
    }
}

} // namespace

CLiveStatus::CLiveStatus(QWidget* parent)
    : QWidget(parent), headsetStatusLabel(new QLabel(this)), runProgress(new CRunProgress(this))
{
    setObjectName(QStringLiteral("liveStatusPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 0);
    column->setSpacing(6);
    headsetStatusLabel->setObjectName(QStringLiteral("headsetStatusLabel"));
    headsetStatusLabel->setStyleSheet(QStringLiteral("color: #cccccc;"));
    headsetStatusLabel->setTextFormat(Qt::RichText);
    headsetStatusLabel->setAlignment(Qt::AlignCenter);
    headsetStatusLabel->setWordWrap(true);
    column->addWidget(headsetStatusLabel);
    column->addWidget(runProgress);
    headsetStatusLabel->setText(lookingForHeadsetText());
}

void CLiveStatus::showHeadsetStatus(const HeadsetStatus& headsetStatus, const QString& headsetModel)
{
    status = headsetStatus;
    model = headsetModel;
    statusKnown = true;
    if (status.kind != HeadsetStatus::Ready || status.serial != viewerSerial) {
        viewerSerial.clear();
    }
    render();
}

void CLiveStatus::showViewer(const QString& serial, const InstalledVersion& viewerState)
{
    if (!statusKnown || status.kind != HeadsetStatus::Ready || status.serial != serial) {
        return;
    }
    viewerSerial = serial;
    viewer = viewerState;
    render();
}

void CLiveStatus::setShippedPackage(const ApkManifest& manifest)
{
    shipped = manifest;
    render();
}

void CLiveStatus::render()
{
    if (!statusKnown) {
        return;
    }
    QString text = headsetStatusText(status, model);
    if (!viewerSerial.isEmpty()) {
        text += QStringLiteral(" \u00b7 ") + viewerStatusText(viewer, shipped);
    }
    headsetStatusLabel->setText(
        QStringLiteral("<span style=\"color:%1\">&#9679;</span>&nbsp;%2")
            .arg(QLatin1String(bulletColour(status.kind)), text.toHtmlEscaped()));
}
