#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// adb's bytes as text: decoded as UTF-8, and cut at the first NUL byte if there is one.
QString adbBytesToText(const QByteArray& bytes);

// The bytes without any carriage return or line feed.
QByteArray withoutLineBreaks(QByteArray bytes);

// The text's lines, each without the carriage return that ends it on some systems.
QStringList linesOf(const QString& text);
