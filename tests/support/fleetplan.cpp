#include "fleetplan.h"

QString fleetTrackingFrame(TrackingWords words, const QStringList& devices)
{
    QString payload;
    for (const QString& device : devices) {
        const QStringList parts = device.split('=');
        const QString serial = parts.at(0);
        const QString state = parts.value(1, "device");
        if (words == TrackingWords::Short || parts.size() < 3) {
            payload += serial + "\t" + state + "\n";
            continue;
        }
        const QString port = parts.value(3);
        payload += serial + " " + state + (port.isEmpty() ? QString() : " usb:" + port) +
                   " product:p model:" + parts.at(2) + " transport_id:1\n";
    }
    QString escaped = payload;
    escaped.replace('\t', "\\t").replace('\n', "\\n");
    return QString::number(payload.toUtf8().size(), 16).rightJustified(4, '0') + escaped;
}

QString fleetTrackingPlan(TrackingWords words, const QStringList& devices, const QStringList& after)
{
    return "run track-devices\nout=" + fleetTrackingFrame(words, devices) +
           "\nwait_for_file=drop\nlate_out=" +
           fleetTrackingFrame(words, after.isEmpty() ? devices : after) +
           "\nthen_wait_for_file=end\n";
}

QString fleetListingPlan(const QStringList& devices)
{
    QString plan = "run devices\nout=List of devices attached\\n";
    for (const QString& device : devices) {
        const QStringList parts = device.split('=');
        plan += parts.at(0) + "\\t" + parts.value(1, "device") + "\\n";
    }
    return plan + "\\n\n";
}

QString viewerOnPlan(const QString& serial)
{
    return "run -s " + serial +
           " shell pm list packages\nout=package:com.Vormix.VormixViewer\\n\n" + "run -s " +
           serial + " shell echo\\s$EXTERNAL_STORAGE\nout=/sdcard\\n\n";
}

QStringList serialsNamed(const QList<QStringList>& runs, const QString& verb)
{
    QStringList serials;
    for (const QStringList& run : runs) {
        if (run.value(0) == "-s" && (verb.isEmpty() || run.value(2) == verb) &&
            !serials.contains(run.value(1))) {
            serials << run.value(1);
        }
    }
    serials.sort();
    return serials;
}
