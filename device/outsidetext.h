#pragma once

#include <QString>

// Text from adb or the headset, made fit to stand among the program's own words: the
// bidirectional controls in it are dropped, and the whole is wrapped in a first-strong isolate,
// so that right-to-left letters or an override inside it cannot reorder the words around it.
QString isolated(const QString& outside);

// The mark that starts each of the program's own lines: its words read left to right, whatever
// an outside text in them begins with.
constexpr char16_t leftToRightMark = 0x200E;

// Direction marks and isolates, zero-width characters and the byte order mark: they show as
// nothing and break a search for the text around them (a report, a terminal, a script).
QString withoutInvisibleMarks(QString text);
