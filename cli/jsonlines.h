#pragma once

#include "headsetgauges.h"
#include "loglevel.h"
#include "packageoperation.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

struct InstalledVersion;

// The objects of --json, one per line. Every object of a run has "type"; a device of "status"
// has its fields alone, null where unknown.

// One object as one line: compact, with its line break.
QByteArray jsonLine(const QJsonObject& object);

QJsonObject logObject(LogLevel level, const QString& text);
// sent below 0 and total 0: not known, null.
QJsonObject progressObject(qint64 sent, qint64 total, qint64 elapsedMs);
// serial: the headset the run worked on, or was asked for; empty: null, no headset was found.
// outcome: a word for how the run ended ("done", "failed", ...).
QJsonObject verdictObject(PackageOperation operation, const QString& serial, bool ok,
                          const QString& outcome, int exitStatus);
// viewerKnown false: the viewer was not asked (a device that is not ready).
QJsonObject deviceObject(const QString& serial, const QString& model, const QString& state,
                         bool viewerKnown, const InstalledVersion& viewer,
                         const HeadsetGauges& gauges = HeadsetGauges());

// A run on several headsets: every object carries "serial", null on the program's own lines.
QJsonObject withSerial(QJsonObject object, const QString& serial);
// One headset's verdict: verdictObject's fields and "failure", the summary's word for it (null
// when done).
QJsonObject headsetVerdictObject(PackageOperation operation, const QString& serial, bool ok,
                                 const QString& outcome, int exitStatus, const QString& failure);
// The run's last line: how many headsets, how many done, and the run's exit status.
QJsonObject summaryObject(PackageOperation operation, bool ok, int headsets, int done,
                          int exitStatus);
