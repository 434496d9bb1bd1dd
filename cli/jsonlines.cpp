/*
 * Builds the JSON objects that the command line prints one per line, for logs, progress, verdicts,
 * a summary and listed devices. Each builder returns a plain object, which jsonLine turns into
 * bytes. In a run on several headsets withSerial adds the headset to objects that lack it. A value
 * that is not known stays in its object as null, so a reader finds the same members either way.
 */
#include "jsonlines.h"

#include "flowwords.h"
#include "headsetfacts.h"
#include "outsidetext.h"

#include <QJsonDocument>

namespace {

// For a string where empty means not known: null keeps it apart from a real text.
QJsonValue textOrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

// The compact form has no line breaks of its own, and those inside strings are escaped, so the
// added one is the only one and a reader can split on it.
QByteArray jsonLine(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject logObject(LogLevel level, const QString& text)
{
    return {{QStringLiteral("type"), QStringLiteral("log")},
            {QStringLiteral("level"),
             level == LogLevel::Error ? QStringLiteral("error") : QStringLiteral("info")},
            {QStringLiteral("text"), text}};
}

// A default QJsonValue is null. The two bounds differ: sent 0 is a real count at the start of a
// transfer, while total 0 means the size is not known.
QJsonObject progressObject(qint64 sent, qint64 total, qint64 elapsedMs)
{
    // Doubles hold every byte count below 2^53 exactly.
    return {{QStringLiteral("type"), QStringLiteral("progress")},
            {QStringLiteral("sent"), sent >= 0 ? QJsonValue(double(sent)) : QJsonValue()},
            {QStringLiteral("total"), total > 0 ? QJsonValue(double(total)) : QJsonValue()},
            {QStringLiteral("elapsedMs"), double(elapsedMs)}};
}

QJsonObject verdictObject(PackageOperation operation, const QString& serial, bool ok,
                          const QString& outcome, int exitStatus)
{
    return {{QStringLiteral("type"), QStringLiteral("verdict")},
            {QStringLiteral("operation"), operation == PackageOperation::Install
                                              ? QStringLiteral("install")
                                              : QStringLiteral("uninstall")},
            {QStringLiteral("serial"), textOrNull(serial)},
            {QStringLiteral("ok"), ok},
            {QStringLiteral("outcome"), outcome},
            {QStringLiteral("exitStatus"), exitStatus}};
}

QJsonObject withSerial(QJsonObject object, const QString& serial)
{
    // insert replaces a serial already there, so the object never holds two; it is a copy, and the
    // caller's own stays as it was.
    object.insert(QStringLiteral("serial"), textOrNull(serial));
    return object;
}

QJsonObject headsetVerdictObject(PackageOperation operation, const QString& serial, bool ok,
                                 const QString& outcome, int exitStatus, const QString& failure)
{
    QJsonObject object = verdictObject(operation, serial, ok, outcome, exitStatus);
    object.insert(QStringLiteral("failure"), textOrNull(failure));
    return object;
}

QJsonObject summaryObject(PackageOperation operation, bool ok, int headsets, int done,
                          int exitStatus)
{
    return {{QStringLiteral("type"), QStringLiteral("summary")},
            {QStringLiteral("operation"), operation == PackageOperation::Install
                                              ? QStringLiteral("install")
                                              : QStringLiteral("uninstall")},
            {QStringLiteral("ok"), ok},
            // Of no one headset: every line of such a run has the member.
            {QStringLiteral("serial"), QJsonValue()},
            {QStringLiteral("headsets"), headsets},
            {QStringLiteral("done"), done},
            {QStringLiteral("exitStatus"), exitStatus}};
}

QJsonObject deviceObject(const QString& serial, const QString& model, const QString& state,
                         bool viewerKnown, const InstalledVersion& viewer,
                         const HeadsetGauges& gauges)
{
    // Known only of a ready headset that was asked; null where not read.
    QJsonValue percent;
    QJsonValue charging;
    QJsonValue freeBytes;
    if (viewerKnown) {
        if (gauges.battery.percent) {
            percent = *gauges.battery.percent;
        }
        // Three results: true, false, or null when the power state is unknown.
        if (gauges.battery.power != BatteryReading::Power::Unknown) {
            charging = gauges.battery.power == BatteryReading::Power::Charging;
        }
        if (gauges.freeBytes) {
            freeBytes = double(*gauges.freeBytes);
        }
    }
    // Version name and code are given only for an installed viewer, whatever else the struct
    // holds.
    const bool installed = viewerKnown && viewer.state == InstalledVersion::State::Installed;
    QJsonValue code;
    if (installed && viewer.versionCode) {
        code = double(*viewer.versionCode);
    }
    QJsonValue installedValue;
    // False is said only when the viewer was asked about and its state is known; an Unknown state
    // stays null.
    if (viewerKnown && viewer.state != InstalledVersion::State::Unknown) {
        installedValue = installed;
    }
    // QJsonObject keeps its members sorted by key, so the order written here does not show in the
    // output.
    return {{QStringLiteral("batteryPercent"), percent},
            {QStringLiteral("charging"), charging},
            {QStringLiteral("freeBytes"), freeBytes},
            {QStringLiteral("serial"), serial},
            {QStringLiteral("model"), textOrNull(model)},
            {QStringLiteral("state"), textOrNull(state)},
            {QStringLiteral("viewerInstalled"), installedValue},
            {QStringLiteral("viewerVersionName"),
             installed ? textOrNull(viewer.versionName) : QJsonValue()},
            {QStringLiteral("viewerVersionCode"), code}};
}
