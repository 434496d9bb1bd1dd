#pragma once

#include <QChar>
#include <QString>

// The text without its left-to-right mark and the isolates around outside text: a line as it
// reads. Shared by the tests and the bench, which compare the log's words.
inline QString withoutLayoutMarks(QString text)
{
    text.remove(QChar(0x200E));
    text.remove(QChar(0x2068));
    text.remove(QChar(0x2069));
    return text;
}
