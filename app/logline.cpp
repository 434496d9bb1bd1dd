#include "logline.h"

#include "outsidetext.h"

QString makeLogLine(LogLevel level, const QString& message)
{
    // Each level its own colour, each at least 5:1 against the log's background, as small text
    // needs: the grey of the window's text, an orange that reads as an error, and the green of
    // the status line's ready headset.
    QString lineTemplate = QStringLiteral("<font color=#cccccc>%1</font>");
    if (level == LogLevel::Error) {
        lineTemplate = QStringLiteral("<font color=#ff7043>%1</font>");
    } else if (level == LogLevel::Success) {
        lineTemplate = QStringLiteral("<font color=#6cc070>%1</font>");
    }
    // The log's document reads these as structure, not text: a paragraph separator would break the
    // line in two, and U+FDD0/U+FDD1 are its own frame markers.
    // The mark first: the line reads left to right whatever outside text it begins with.
    QString text = QChar(leftToRightMark) + message;
    text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    text.replace(QChar(0xFDD0), QChar::ReplacementCharacter);
    text.replace(QChar(0xFDD1), QChar::ReplacementCharacter);
    return lineTemplate.arg(text.toHtmlEscaped(), 0, QLatin1Char(' '));
}
