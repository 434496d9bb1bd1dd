#include "adbtext.h"

void CappedStream::append(const QByteArray& more)
{
    if (cut) {
        return;
    }
    if (more.size() > adbAnswerLimitBytes - kept.size()) {
        cut = true;
        kept = QByteArray();
        return;
    }
    kept += more;
}

void CappedStream::clear()
{
    kept = QByteArray();
    cut = false;
}

QString adbBytesToText(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(bytes.constData(), nul < 0 ? bytes.size() : nul);
}

QByteArray withoutLineBreaks(QByteArray bytes)
{
    return bytes.replace('\r', QByteArray()).replace('\n', QByteArray());
}

QStringList linesOf(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    return lines;
}
