#include "report.h"

#include "benchutil.h"

#include <QJsonArray>
#include <cmath>

void Report::section(const QString& key, const QString& title, const QString& method)
{
    sections.push_back(Section{key, title, method, {}, {}, {}});
}

Report::Series& Report::series(const QString& key, const QString& label, const QString& unit)
{
    std::vector<Series>& list = sections.back().series;
    for (Series& s : list) {
        if (s.key == key) {
            return s;
        }
    }
    list.push_back(Series{key, label, unit, {}});
    return list.back();
}

void Report::ratio(const QString& key, const QString& label, const QString& numeratorKey,
                   const QString& denominatorKey)
{
    const std::vector<double> numerator = series(numeratorKey, {}, {}).values;
    const std::vector<double> denominator = series(denominatorKey, {}, {}).values;
    std::vector<double> values;
    for (size_t i = 0; i < numerator.size() && i < denominator.size(); ++i) {
        values.push_back(numerator[i] / denominator[i]);
    }
    Series& s = series(key, label, QStringLiteral("x"));
    s.values = values;
    sections.back().ratioKeys << key;
}

void Report::note(const QString& text)
{
    sections.back().notes << text;
}

namespace {

QString number(double v, const QString& unit)
{
    if (std::isnan(v)) {
        return QStringLiteral("-");
    }
    // A small share or cost keeps its first digits instead of showing as 0.0.
    const double size = std::fabs(v);
    const int decimals = unit == QLatin1String("x") ? 2
                         : size >= 100              ? 0
                         : size >= 1 || size == 0   ? 1
                                                    : 3;
    return QString::number(v, 'f', decimals);
}

} // namespace

QString Report::table() const
{
    QString text;
    const auto row = [&](const QString& label, const QString& a, const QString& b, const QString& c,
                         const QString& unit) {
        text += label.leftJustified(58) + a.rightJustified(10) + b.rightJustified(10) +
                c.rightJustified(10) + "  " + unit + '\n';
    };
    row(QStringLiteral("Measure (%1 repetitions)").arg(repetitions), "median", "min", "max",
        "unit");
    for (const Section& section : sections) {
        text += '\n' + section.title + '\n';
        for (const Series& s : section.series) {
            const Summary sum = summarize(s.values);
            row("  " + s.label, number(sum.median, s.unit), number(sum.min, s.unit),
                number(sum.max, s.unit), s.unit);
        }
        for (const QString& n : section.notes) {
            text += "  note: " + n + '\n';
        }
    }
    return text;
}

QJsonObject Report::json() const
{
    QJsonObject root;
    root["machine"] = machineFacts;
    root["repetitions"] = repetitions;
    QJsonArray list;
    for (const Section& section : sections) {
        QJsonObject sec;
        sec["key"] = section.key;
        sec["title"] = section.title;
        sec["method"] = section.method;
        QJsonObject measures;
        for (const Series& s : section.series) {
            const Summary sum = summarize(s.values);
            QJsonObject m;
            m["label"] = s.label;
            m["unit"] = s.unit;
            QJsonArray values;
            for (double v : s.values) {
                values.append(v);
            }
            m["values"] = values;
            m["median"] = sum.median;
            m["min"] = sum.min;
            m["max"] = sum.max;
            m["kind"] = section.ratioKeys.contains(s.key) ? "ratio per repetition" : "measure";
            measures[s.key] = m;
        }
        sec["measures"] = measures;
        sec["notes"] = QJsonArray::fromStringList(section.notes);
        list.append(sec);
    }
    root["sections"] = list;
    return root;
}
