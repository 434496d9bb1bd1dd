#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

// The figures of one benchmark run: series of per-repetition values, printed as a table and
// written as JSON.
class Report
{
public:
    struct Series
    {
        QString key;
        QString label;
        QString unit;
        std::vector<double> values;
    };

    void section(const QString& key, const QString& title, const QString& method);
    // A series belongs to the last section opened. The reference lasts until the next series.
    Series& series(const QString& key, const QString& label, const QString& unit);
    void add(const QString& key, const QString& label, const QString& unit, double value)
    {
        series(key, label, unit).values.push_back(value);
    }
    // Per-repetition ratio of two series of the same length.
    void ratio(const QString& key, const QString& label, const QString& numeratorKey,
               const QString& denominatorKey);
    void note(const QString& text);
    void setMachine(const QJsonObject& machine) { machineFacts = machine; }
    void setRepetitions(int n) { repetitions = n; }

    QString table() const;
    QJsonObject json() const;

private:
    struct Section
    {
        QString key;
        QString title;
        QString method;
        std::vector<Series> series;
        QStringList ratioKeys;
        QStringList notes;
    };
    std::vector<Section> sections;
    QJsonObject machineFacts;
    int repetitions = 0;
};
