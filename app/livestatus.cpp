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
        return "#ff7043";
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
    // A rich-text label takes presses for its links, and has none: a press moves the window.
    headsetStatusLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    column->addWidget(headsetStatusLabel);
    column->addWidget(runProgress);
    headsetStatusLabel->setText(lookingForHeadsetText());
}

void CLiveStatus::showHeadsetStatus(const HeadsetStatus& status, const QString& model)
{
    headsetStatusLabel->setText(QStringLiteral("<span style=\"color:%1\">&#9679;</span>&nbsp;%2")
                                    .arg(QLatin1String(bulletColour(status.kind)),
                                         headsetStatusText(status, model).toHtmlEscaped()));
}
