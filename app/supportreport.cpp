#include "supportreport.h"

#include "outsidetext.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

QString timeText(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

QString utcOffsetText(const QDateTime& at)
{
    const int minutes = at.offsetFromUtc() / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(qAbs(minutes) / 60, 2, 10, QLatin1Char('0'))
        .arg(qAbs(minutes) % 60, 2, 10, QLatin1Char('0'));
}

QString orUnknown(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("unknown") : text;
}

QString headsetLine(const ReportHeadset& headset)
{
    return QStringLiteral("Headset: %1, system %2 (%3, %4)\n")
        .arg(headset.model.isEmpty() ? QStringLiteral("model unknown") : headset.model,
             orUnknown(headset.system), headset.serial,
             headset.state.isEmpty() ? QStringLiteral("not listed now") : headset.state);
}

// The newest whole lines within the limit, oldest first, after a line that tells what was left.
QString logSection(const QList<LoggedLine>& log)
{
    QStringList lines;
    int size = 0;
    int index = log.size() - 1;
    for (; index >= 0; --index) {
        const LoggedLine& line = log.at(index);
        QString text = timeText(line.at) + QLatin1Char(' ') + line.text;
        if (size + text.size() + 1 > reportLogLimit) {
            break;
        }
        size += text.size() + 1;
        lines.prepend(text);
    }
    if (index >= 0) {
        lines.prepend(QStringLiteral("[%1 older lines left out: the report keeps the newest whole "
                                     "lines within %2 characters]")
                          .arg(index + 1)
                          .arg(reportLogLimit));
    }
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The folder where it stands as a whole path or as the start of one, never inside a name.
QString replacedFolder(const QString& text, const QString& folder, const QString& replacement)
{
    QString clean = folder;
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/'))) {
        clean.chop(1);
    }
    // The root, or no folder at all, would take every path with it.
    if (clean.size() <= 1) {
        return text;
    }
    const QRegularExpression whole(QStringLiteral("(?<![\\w./-])") +
                                       QRegularExpression::escape(clean) +
                                       QStringLiteral("(?![\\w.-])"),
                                   QRegularExpression::UseUnicodePropertiesOption);
    return QString(text).replace(whole, replacement);
}

QStringList longestFirst(QStringList texts)
{
    texts.removeAll(QString());
    texts.removeDuplicates();
    std::sort(texts.begin(), texts.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return texts;
}

} // namespace

QString withShortenedSerials(QString text, QStringList serials)
{
    const QStringList shortened = longestFirst(std::move(serials));
    QStringList patterns;
    for (const QString& serial : shortened) {
        if (shortenedSerial(serial) != serial) {
            patterns.append(QRegularExpression::escape(serial));
        }
    }
    if (patterns.isEmpty()) {
        return text;
    }
    // One pass for all of them, longest first, so that a serial that holds another is replaced
    // whole: a pass for each took 55 ms on a full history with 256 serials.
    const QRegularExpression any(patterns.join(QLatin1Char('|')));
    QString result;
    result.reserve(text.size());
    int from = 0;
    QRegularExpressionMatchIterator match = any.globalMatch(text);
    while (match.hasNext()) {
        const QRegularExpressionMatch found = match.next();
        result += QStringView(text).mid(from, found.capturedStart() - from);
        result += shortenedSerial(found.captured());
        from = found.capturedEnd();
    }
    result += QStringView(text).mid(from);
    return result;
}

QString withPrivatePaths(QString text, const QStringList& programFolders,
                         const QStringList& homeFolders)
{
    // The program's folder first: it is often under the home, and reads better by its role.
    for (const QString& folder : longestFirst(programFolders)) {
        text = replacedFolder(text, folder, QStringLiteral("<program folder>"));
    }
    for (const QString& folder : longestFirst(homeFolders)) {
        text = replacedFolder(text, folder, QStringLiteral("~"));
    }
    return text;
}

QString supportReport(const SupportFacts& facts)
{
    QString report =
        QStringLiteral("Vormix Oculus Quest %1\nQt: %2\nadb: %3\nSystem: %4\nMade: %5 (%6)\n")
            .arg(facts.programVersion, orUnknown(facts.qtVersion), orUnknown(facts.adbVersion),
                 orUnknown(facts.systemVersion), timeText(facts.madeAt),
                 utcOffsetText(facts.madeAt));
    if (facts.headsets.isEmpty()) {
        report += QStringLiteral("Headset: none listed\n");
    }
    for (const ReportHeadset& headset : facts.headsets) {
        report += headsetLine(headset);
    }
    report += QStringLiteral("\n== Log (the computer's local time)\n") + logSection(facts.log);
    report += QStringLiteral("\n== adb runs since the program started, each with the time it "
                             "ended\n");
    for (const QString& run : facts.adbRuns) {
        report += run + QLatin1Char('\n');
    }
    report = withPrivatePaths(report, facts.programFolders, facts.homeFolders);
    report = withShortenedSerials(report, facts.serials);
    return withoutInvisibleMarks(report);
}
