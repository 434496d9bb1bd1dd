#pragma once

#include "layoutmarks.h"

#include <QColor>
#include <QList>
#include <QString>

class QTextDocument;
class QWidget;

// A log line as it reads: without the invisible marks that keep outside text in its place.
struct LogLine
{
    QString text;
    QColor colour;
    // As the document holds it, marks and all.
    QString marked;
};

// The lines of the log as the user sees them, each with the colour of its text.
QList<LogLine> logLines(const QTextDocument* document);
QList<LogLine> logLines(QWidget* dialog);
QStringList logTexts(QWidget* dialog);
// The status line as the user reads it: without its coloured bullet and the invisible isolates
// around the headset's own words, and whole where the row cuts it (its tooltip has all of it).
QString statusLineOf(const QWidget* dialog);

extern const QColor infoColour;
extern const QColor errorColour;
extern const QColor successColour;
