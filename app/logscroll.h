#pragma once

#include <QtGlobal>

class QTextDocument;

// The top of the laid-out line of the document that holds the height y (in the document's
// pixels), or y itself when no line does (above the first line, or past the last one).
// Scrolling the log only to line tops keeps a half line from ever showing at its top.
qreal lineTopAt(const QTextDocument* document, qreal y);

// The top of the laid-out line that holds the character at the given position.
qreal lineTopOfPosition(const QTextDocument* document, int position);
