#include "logscroll.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

qreal lineTopAt(const QTextDocument* document, qreal y)
{
    // The last line that starts at or above y: a line's height may reach a little into the next.
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    qreal found = y;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const qreal blockTop = layout->blockBoundingRect(block).top();
        const QTextLayout* lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const qreal top = blockTop + line.y();
            if (top > y) {
                return found;
            }
            if (y < top + line.height()) {
                found = top;
            }
        }
    }
    return found;
}

qreal lineTopOfPosition(const QTextDocument* document, int position)
{
    const QTextBlock block = document->findBlock(position);
    if (!block.isValid()) {
        return 0;
    }
    const qreal blockTop = document->documentLayout()->blockBoundingRect(block).top();
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    return blockTop + (line.isValid() ? line.y() : 0);
}
