#include "logview.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

const QColor infoColour(0xcc, 0xcc, 0xcc);
const QColor errorColour(0xff, 0x70, 0x43);
const QColor successColour(0x6c, 0xc0, 0x70);

QList<LogLine> logLines(const QTextDocument* document)
{
    QList<LogLine> lines;
    LogLine current;
    const auto finishLine = [&] {
        if (!current.text.isEmpty()) {
            current.marked = current.text;
            current.text = withoutLayoutMarks(current.text);
            lines << current;
        }
        current = LogLine();
    };
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            for (const QChar c : fragment.text()) {
                if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
                    finishLine();
                    continue;
                }
                if (current.text.isEmpty()) {
                    current.colour = fragment.charFormat().foreground().color();
                } else if (current.colour != fragment.charFormat().foreground().color()) {
                    current.colour = QColor(); // a line of two colours matches neither
                }
                current.text += c;
            }
        }
        finishLine();
    }
    return lines;
}

QList<LogLine> logLines(QWidget* dialog)
{
    return logLines(dialog->findChild<QTextEdit*>("logTextEdit")->document());
}

QStringList logTexts(QWidget* dialog)
{
    QStringList texts;
    for (const LogLine& line : logLines(dialog)) {
        texts << line.text;
    }
    return texts;
}

QString statusLineOf(const QWidget* dialog)
{
    const auto* label = dialog->findChild<QLabel*>("headsetStatusLabel");
    if (!label) {
        return QString();
    }
    QString text = label->toolTip();
    if (text.isEmpty()) {
        QTextDocument document;
        document.setHtml(label->text());
        // The bullet and the blank after it.
        text = document.toPlainText().mid(2);
    }
    return text.remove(QRegularExpression(QStringLiteral("[\\x{2066}-\\x{2069}]")));
}
