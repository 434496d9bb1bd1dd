#include "supportreport.h"

#include "windowwords.h"

#include <algorithm>

QString shortenedSerial(const QString& serial)
{
    // A serial this short names nothing, and replacing it would garble ordinary words.
    if (serial.size() <= 6) {
        return serial;
    }
    return serial.left(4) + QChar(0x2026) + serial.right(2);
}

QString supportReport(const SupportFacts& facts)
{
    QString report;
    report += reportHeader(facts.programVersion, facts.adbVersion, facts.headsetModel,
                           facts.headsetSystem);
    report += QLatin1Char('\n') + reportLogHeading() + QLatin1Char('\n') + facts.log;
    if (!report.endsWith(QLatin1Char('\n'))) {
        report += QLatin1Char('\n');
    }
    report += QLatin1Char('\n') + reportRunsHeading() + QLatin1Char('\n');
    for (const QString& run : facts.adbRuns) {
        report += run + QLatin1Char('\n');
    }

    // Longest first, so that a serial that holds another is replaced whole.
    QStringList serials = facts.serials;
    serials.removeAll(QString());
    serials.removeDuplicates();
    std::sort(serials.begin(), serials.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& serial : serials) {
        report.replace(serial, shortenedSerial(serial));
    }
    return report;
}
