#pragma once

#include <QString>
#include <QStringList>

// What a person sends to support when something went wrong: the versions, the headset, the log
// and what adb said in every run, with the headsets' serials shortened.
struct SupportFacts
{
    QString programVersion;
    // adb's first line of "adb version", when known.
    QString adbVersion;
    QString headsetModel;
    QString headsetSystem;
    QString log;
    QStringList adbRuns;
    // Every serial seen, to be shortened wherever it stands.
    QStringList serials;
};
QString supportReport(const SupportFacts& facts);

// Enough of a serial to tell two headsets apart, too little to name one: "1WMHH812345678"
// reads "1WMH…78". A serial of six characters or fewer stays as it is.
QString shortenedSerial(const QString& serial);
