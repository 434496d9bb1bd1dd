#include "livestatus.h"

#include "adbwords.h"
#include "devicekind.h"
#include "gaugewords.h"
#include "headsetstatus.h"
#include "runprogress.h"
#include "windowwords.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const char* bulletColourOf(const HeadsetStatus& status)
{
    switch (status.kind) {
    case HeadsetStatus::Ready:
        return "#6cc070";
    case HeadsetStatus::Headsets:
        return readyHeadsetSerials(status.devices).isEmpty() ? "#e2b639" : "#6cc070";
    case HeadsetStatus::NoHeadset:
    case HeadsetStatus::WaitingForAuthorisation:
        return "#e2b639";
    default:
        return "#ff7043";
    }
}

} // namespace

LiveStatus::LiveStatus(QWidget* parent)
    : QWidget(parent), headsetStatusLabel(new QLabel(this)), runProgress(new RunProgress(this))
{
    setObjectName(QStringLiteral("liveStatusPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 0);
    column->setSpacing(6);
    headsetStatusLabel->setObjectName(QStringLiteral("headsetStatusLabel"));
    headsetStatusLabel->setStyleSheet(QStringLiteral("color: #cccccc;"));
    headsetStatusLabel->setTextFormat(Qt::RichText);
    headsetStatusLabel->setAlignment(Qt::AlignCenter);
    // Its text never asks for more room than the row keeps: the window keeps its size.
    headsetStatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    headsetStatusLabel->setWordWrap(false);
    headsetStatusLabel->installEventFilter(this);
    // A rich-text label takes presses for its links, and has none: a press moves the window.
    headsetStatusLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    column->addWidget(headsetStatusLabel);
    column->addWidget(runProgress);
    render();
}

bool LiveStatus::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == headsetStatusLabel && event->type() == QEvent::Resize) {
        render();
    }
    return QWidget::eventFilter(watched, event);
}

void LiveStatus::showHeadsetStatus(const HeadsetStatus& headsetStatus, const QString& headsetModel)
{
    status = headsetStatus;
    model = headsetModel;
    statusKnown = true;
    if (status.kind != HeadsetStatus::Ready || status.serial != viewerSerial) {
        viewerSerial.clear();
    }
    if (status.kind != HeadsetStatus::Ready || status.serial != gaugesSerial) {
        gaugesSerial.clear();
    }
    render();
}

void LiveStatus::showGauges(const QString& serial, const HeadsetGauges& headsetGauges)
{
    if (!statusKnown || status.kind != HeadsetStatus::Ready || status.serial != serial) {
        return;
    }
    gaugesSerial = serial;
    gauges = headsetGauges;
    render();
}

void LiveStatus::showViewer(const QString& serial, const InstalledVersion& viewerState)
{
    if (!statusKnown || status.kind != HeadsetStatus::Ready || status.serial != serial) {
        return;
    }
    viewerSerial = serial;
    viewer = viewerState;
    render();
}

void LiveStatus::setShippedPackage(const ApkManifest& manifest)
{
    shipped = manifest;
    render();
}

void LiveStatus::setNote(const QString& text)
{
    note = text;
    render();
}

void LiveStatus::render()
{
    QString text = statusKnown ? headsetStatusText(status, model) : lookingForHeadsetText();
    // A figure not read is left out: the line has no room to spare, and it is read within
    // moments of the headset being ready.
    if (statusKnown && !gaugesSerial.isEmpty()) {
        for (const QString& part :
             {batteryStatusText(gauges.battery), freeSpaceStatusText(gauges.freeBytes)}) {
            if (!part.isEmpty()) {
                text += QStringLiteral(" \u00b7 ") + part;
            }
        }
    }
    if (statusKnown && !viewerSerial.isEmpty()) {
        text += QStringLiteral(" \u00b7 ") + viewerStatusText(viewer, shipped);
    }
    // One line whatever it says: a text that does not fit is cut, and whole in the tooltip.
    const QFontMetrics metrics(headsetStatusLabel->font());
    const QString bullet = statusKnown ? QStringLiteral("\u25CF\u00A0") : QString();
    const int room = headsetStatusLabel->contentsRect().width() - metrics.horizontalAdvance(bullet);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, qMax(room, 0));
    const QString whole = shown == text ? QString() : text;
    headsetStatusLabel->setToolTip(note.isEmpty()    ? whole
                                   : whole.isEmpty() ? note
                                                     : whole + QLatin1Char('\n') + note);
    headsetStatusLabel->setText(
        statusKnown ? QStringLiteral("<span style=\"color:%1\">&#9679;</span>&nbsp;%2")
                          .arg(QLatin1String(bulletColourOf(status)), shown.toHtmlEscaped())
                    : shown.toHtmlEscaped());
}
