#include "logline.h"

#include "outsidetext.h"

QString makeLogLine(LogLevel level, const QString& message)
{
    // An orange that reads as an error and keeps 5:1 against the log's #2d2d2d, as small text
    // needs.
    const QString lineTemplate = level == LogLevel::Error
                                     ? QStringLiteral("<font color=#ff7043>%1<br/></font>")
                                     : QStringLiteral("<font color=#cccccc>%1<br/></font>");
    // The log's document reads these as structure, not text: a paragraph separator would break the
    // line in two, and U+FDD0/U+FDD1 are its own frame markers.
    // The mark first: the line reads left to right whatever outside text it begins with.
    QString text = QChar(leftToRightMark) + message;
    text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    text.replace(QChar(0xFDD0), QChar::ReplacementCharacter);
    text.replace(QChar(0xFDD1), QChar::ReplacementCharacter);
    return lineTemplate.arg(text.toHtmlEscaped(), 0, QLatin1Char(' '));
}
