/*
 * Filters outside text one UTF-16 unit at a time, which suffices because the marks it drops all
 * fit in a single unit.
 */
#include "outsidetext.h"

#include <algorithm>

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
        // A closing 0x2069 inside the text would end the wrapping isolate early, and what follows
        // it could reorder the words around.
        if (!isDirectionalControl(c.unicode())) {
            text += c;
        }
    }
    text += QChar(popDirectionalIsolate);
    return text;
}

QString withoutInvisibleMarks(QString text)
{
    const auto invisible = [](QChar c) {
        const ushort u = c.unicode();
        return u == 0x061C || (u >= 0x200B && u <= 0x200F) || (u >= 0x202A && u <= 0x202E) ||
               (u >= 0x2060 && u <= 0x2064) || (u >= 0x2066 && u <= 0x2069) || u == 0xFEFF;
    };
    // remove_if only moves the kept characters forward and returns their new end; without the cut,
    // stale characters would remain behind it.
    text.truncate(int(std::remove_if(text.begin(), text.end(), invisible) - text.begin()));
    return text;
}
