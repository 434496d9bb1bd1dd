#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QTextDocument;
class QWidget;

struct LogLine
{
    QString text;
    QColor colour;
};

// The lines of the log as the user sees them, each with the colour of its text.
QList<LogLine> logLines(const QTextDocument* document);
QList<LogLine> logLines(QWidget* dialog);
QStringList logTexts(QWidget* dialog);

extern const QColor infoColour;
extern const QColor errorColour;
