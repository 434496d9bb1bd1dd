#pragma once

#include "flowwords.h" // shortenedSerial
#include "logpane.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// What the report knows of one device: as adb lists it now, or the one an Install read last.
struct ReportHeadset
{
    QString serial;
    // adb's word ("device", "unauthorized", ...); empty when adb does not list it now.
    QString state;
    QString model;
    // "Android API level 32"; empty when not read.
    QString system;
};

// What a person sends to support when something went wrong: the versions, the headsets, the log
// with its times and what adb said in every run, private and plain (see supportReport()).
struct SupportFacts
{
    QString programVersion;
    // "5.15.8 (built with 5.15.8), xcb".
    QString qtVersion;
    // adb's first line of "adb version", when known.
    QString adbVersion;
    // "Debian GNU/Linux 12 (bookworm), linux 6.1.0-18-amd64, x86_64".
    QString systemVersion;
    QDateTime madeAt;
    QList<ReportHeadset> headsets;
    QList<LoggedLine> log;
    QStringList adbRuns;
    // Every serial seen, to be shortened wherever it stands.
    QStringList serials;
    // The spellings of the user's home and of the program's folder (a link and its target).
    QStringList homeFolders;
    QStringList programFolders;
};

// The most of the log a report holds, in characters: the newest whole lines.
constexpr int reportLogLimit = 256 * 1024;

// The report as plain text: paths under the home read "~/...", the program's folder reads
// "<program folder>", every serial is shortened, and no invisible mark is left.
QString supportReport(const SupportFacts& facts);

QString withShortenedSerials(QString text, QStringList serials);
// Whole paths only: "/home/ann" is not a part of "/home/anna" or of "/x/home/ann".
QString withPrivatePaths(QString text, const QStringList& programFolders,
                         const QStringList& homeFolders);
