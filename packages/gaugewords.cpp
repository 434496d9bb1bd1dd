/*
 * Turns a headset's battery and free-space readings into short display phrases, leaving out
 * whatever was not read.
 */
#include "gaugewords.h"

QString batteryStatusText(const BatteryReading& battery)
{
    QString text = battery.percent ? QStringLiteral("%1 %").arg(*battery.percent) : QString();
    // The space goes in only after a percentage, so a charging battery without one reads
    // "charging".
    const auto add = [&text](const char* word) {
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + QLatin1String(word);
    };
    switch (battery.power) {
    case BatteryReading::Power::Charging:
        add("charging");
        break;
    case BatteryReading::Power::Full:
        add("full");
        break;
    case BatteryReading::Power::OnBattery:
    case BatteryReading::Power::Unknown:
        break;
    }
    return text;
}

QString freeSpaceStatusText(std::optional<qint64> bytes)
{
    if (!bytes || *bytes < 0) {
        return QString();
    }
    // From a GiB up the tenths come from the remainder: 1.5 GiB leaves 536870912, which times 10
    // over a GiB gives 5.
    constexpr qint64 gib = qint64(1) << 30;
    if (*bytes < gib) {
        return QStringLiteral("%1 MiB free").arg(*bytes >> 20);
    }
    // Rounded down, so that "free" never says more than there is.
    return QStringLiteral("%1.%2 GiB free").arg(*bytes / gib).arg(*bytes % gib * 10 / gib);
}
