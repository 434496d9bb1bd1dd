#include "outsidetext.h"

namespace {

constexpr char16_t firstStrongIsolate = 0x2068;
constexpr char16_t popDirectionalIsolate = 0x2069;

// Embeddings, overrides and isolates: each of them changes the order of what follows it.
bool isDirectionalControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString isolated(const QString& outside)
{
    QString text;
    text.reserve(outside.size() + 2);
    text += QChar(firstStrongIsolate);
    for (const QChar c : outside) {
        if (!isDirectionalControl(c.unicode())) {
            text += c;
        }
    }
    text += QChar(popDirectionalIsolate);
    return text;
}
