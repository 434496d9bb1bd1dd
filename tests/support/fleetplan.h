#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The fake adb's plans for several devices, each written "SERIAL[=STATE[=MODEL[=PORT]]]": "device"
// unless a state is given.

enum class TrackingWords
{
    // "SERIAL\tSTATE", as adb 29's tracking gives it: the models come from a long listing.
    Short,
    // Where a model is written (empty or not), the long listing's words: "SERIAL STATE [usb:PORT]
    // product:p model:MODEL transport_id:1".
    Long,
};

// A frame of adb's tracking, escaped for a plan.
QString fleetTrackingFrame(TrackingWords words, const QStringList& devices);
// The tracking lists these devices; once the test makes the file "drop", it lists after (the same
// devices when empty), and stays open until "end".
QString fleetTrackingPlan(TrackingWords words, const QStringList& devices,
                          const QStringList& after = {});
// adb's short listing of these devices, for the flows' own discovery.
QString fleetListingPlan(const QStringList& devices);
// The headset holds the viewer and names /sdcard as its storage.
QString viewerOnPlan(const QString& serial);
// The serials that the runs name with "-s", sorted; verb: only runs of that word after the serial.
QStringList serialsNamed(const QList<QStringList>& runs, const QString& verb = {});
