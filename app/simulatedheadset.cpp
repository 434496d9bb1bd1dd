#include "simulatedheadset.h"

#include "livestatus.h"
#include "windowwords.h"

#include <QBoxLayout>
#include <QLabel>

QString demoScenario()
{
    // A scenario is a short word; anything else in the variable is not printed as it stands.
    QString scenario;
    for (const QChar c : qEnvironmentVariable("VORMIX_DEMO").left(40)) {
        if (c.isLetterOrNumber() || c == '-' || c == '_') {
            scenario += c;
        }
    }
    return scenario;
}

void markSimulatedHeadset(const QString& scenario, QBoxLayout* row, int index, LiveStatus* status)
{
    // Two short lines: the footer has no room for one long one beside the help buttons at 1x.
    auto* mark =
        new QLabel(simulatedHeadsetMarkText().replace(QLatin1Char(' '), QLatin1Char('\n')));
    mark->setAlignment(Qt::AlignCenter);
    mark->setObjectName(QStringLiteral("simulatedHeadsetMark"));
    // The window's amber on the footer's dark, framed like a tag (8:1).
    mark->setStyleSheet(QStringLiteral("QLabel { color: #e2b639; border: 1px solid #e2b639; "
                                       "border-radius: 3px; padding: 1px 4px; }"));
    mark->setToolTip(simulatedHeadsetDetails(scenario));
    mark->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->insertWidget(index, mark, 0, Qt::AlignVCenter);
    status->setNote(simulatedHeadsetDetails(scenario));
}
