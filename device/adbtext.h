#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The most of one adb answer (one stream of one run, one listing) that is kept and read: an
// answer past it is cut there and told as unreadable, never read in part. Real answers stay
// below 64 KiB; at this size the slowest reader and its copies hold the window some 30 ms.
constexpr int adbAnswerLimitBytes = 1 << 20;

// Whether a text is longer than any answer that is read.
inline bool isPastAnswerLimit(const QString& text)
{
    return text.size() > adbAnswerLimitBytes;
}

// One of adb's streams as it arrives: kept up to adbAnswerLimitBytes; past that the rest is read
// and dropped, so that a flood fills no memory, and nothing of it is read.
class CappedStream
{
public:
    void append(const QByteArray& more);
    void clear();
    bool isCut() const { return cut; }
    // All of it, or nothing once it was cut.
    const QByteArray& bytes() const { return kept; }

private:
    QByteArray kept;
    bool cut = false;
};

// adb's bytes as text: decoded as UTF-8, and cut at the first NUL byte if there is one.
QString adbBytesToText(const QByteArray& bytes);

// The bytes without any carriage return or line feed.
QByteArray withoutLineBreaks(QByteArray bytes);

// The text's lines, each without the carriage return that ends it on some systems.
QStringList linesOf(const QString& text);

// Where the run of ASCII digits that begins at `from` ends; `from` itself when there is none.
inline int asciiDigitsEnd(const QStringRef& text, int from)
{
    int end = from;
    while (end < text.size() && text.at(end) >= QLatin1Char('0') &&
           text.at(end) <= QLatin1Char('9')) {
        ++end;
    }
    return end;
}
