#include "logline.h"

QString makeLogLine(LogLevel level, const QString& message)
{
    const QString lineTemplate = level == LogLevel::Error
                                     ? QStringLiteral("<font color=#cc4400>%1<br/></font>")
                                     : QStringLiteral("<font color=#cccccc>%1<br/></font>");
    return lineTemplate.arg(message.toHtmlEscaped(), 0, QLatin1Char(' '));
}
