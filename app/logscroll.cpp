#include "logscroll.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

qreal lineTopAt(const QTextDocument* document, qreal y)
{
    // The last block that starts at or above y, found by halving: the log holds thousands, and
    // this runs on every scroll step and every new line.
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    int low = 0;
    int high = document->blockCount() - 1;
    int found = -1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        if (layout->blockBoundingRect(document->findBlockByNumber(middle)).top() <= y) {
            found = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    // The last line that starts at or above y and holds it: one of that block's, or the last of
    // the block before, since a line's height may reach a little into the next.
    for (int number = found; number >= 0 && number >= found - 1; --number) {
        const QTextBlock block = document->findBlockByNumber(number);
        const qreal blockTop = layout->blockBoundingRect(block).top();
        const QTextLayout* lines = block.layout();
        for (int i = lines->lineCount() - 1; i >= 0; --i) {
            const QTextLine line = lines->lineAt(i);
            const qreal top = blockTop + line.y();
            if (top <= y && y < top + line.height()) {
                return top;
            }
        }
    }
    return y;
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
