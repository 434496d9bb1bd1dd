// One log line from any text adb may print: rendered, it must be one line in the level's colour
// showing the text as written, with runs of white space collapsed; no markup may take effect.
// Also adb's bytes as text: cut before the first NUL, otherwise decoded losslessly.

#include "adbtext.h"
#include "fuzzcheck.h"
#include "logline.h"

#include <QColor>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <cstring>

namespace {

// What the HTML import collapses: the ASCII blanks and line breaks, NEL, and every Unicode space,
// line or paragraph separator except the no-break space, which is kept as written.
bool collapses(QChar c)
{
    const char16_t u = c.unicode();
    if (u == 0x00a0) {
        return false;
    }
    if ((u >= 0x09 && u <= 0x0d) || u == 0x20 || u == 0x85) {
        return true;
    }
    const QChar::Category category = c.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// The message as a line shows it: a run of white space at its start is dropped, as at the start
// of any HTML block, and every other run becomes one blank. A text document keeps U+FDD0 and
// U+FDD1 to mark frames, so those two can at best be shown as the replacement character.
QString shownText(const QString& message)
{
    QString shown;
    bool pendingBlank = false;
    for (QChar c : message) {
        if (c.unicode() == 0xfdd0 || c.unicode() == 0xfdd1) {
            c = QChar::ReplacementCharacter;
        }
        if (collapses(c)) {
            pendingBlank = !shown.isEmpty();
            continue;
        }
        if (pendingBlank) {
            shown.append(QLatin1Char(' '));
            pendingBlank = false;
        }
        shown.append(c);
    }
    if (pendingBlank) {
        shown.append(QLatin1Char(' '));
    }
    return shown;
}

struct Rendered
{
    QTextCharFormat charFormat;
    QTextBlockFormat blockFormat;
};

Rendered plainLineFormats(LogLevel level)
{
    QTextDocument document;
    QTextCursor(&document).insertHtml(makeLogLine(level, QStringLiteral("x")));
    const QTextBlock block = document.begin();
    return {block.begin().fragment().charFormat(), block.blockFormat()};
}

Rendered infoLine;
Rendered errorLine;
Rendered successLine;

void checkAdbText(const QByteArray& bytes)
{
    const QString text = adbBytesToText(bytes);
    const void* nul = std::memchr(bytes.constData(), 0, static_cast<size_t>(bytes.size()));
    const QByteArray prefix =
        nul ? bytes.left(static_cast<int>(static_cast<const char*>(nul) - bytes.constData()))
            : bytes;
    FUZZ_REQUIRE(!text.contains(QChar(0)));
    FUZZ_REQUIRE(text == QString::fromUtf8(prefix));
    if (isWellFormedUtf8(prefix)) {
        // Lossless, but for a byte order mark at the very start, which the decoder drops.
        const QByteArray bom("\xef\xbb\xbf");
        FUZZ_REQUIRE(text.toUtf8() == (prefix.startsWith(bom) ? prefix.mid(bom.size()) : prefix));
    } else {
        FUZZ_REQUIRE(text.contains(QChar::ReplacementCharacter));
    }
}

} // namespace

// The headless platform keeps its screen past the application's end; not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Rendered as in the program, under a GUI application; no display is needed to lay out text.
    // It gets arguments of its own, so that it takes none of libFuzzer's.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int applicationArgc = 1;
    static char applicationName[] = "fuzz_log_line";
    static char* applicationArgv[] = {applicationName, nullptr};
    static QGuiApplication application(applicationArgc, applicationArgv);
    infoLine = plainLineFormats(LogLevel::Info);
    errorLine = plainLineFormats(LogLevel::Error);
    successLine = plainLineFormats(LogLevel::Success);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    checkAdbText(bytes);

    // The level comes from the length, so that a seed file holds nothing but its message.
    const LogLevel levels[] = {LogLevel::Info, LogLevel::Error, LogLevel::Success};
    const QColor colours[] = {QColor(0xcc, 0xcc, 0xcc), QColor(0xff, 0x70, 0x43),
                              QColor(0x6c, 0xc0, 0x70)};
    const Rendered* formats[] = {&infoLine, &errorLine, &successLine};
    const LogLevel level = levels[size % 3];
    const QColor& colour = colours[size % 3];
    const Rendered& plain = *formats[size % 3];
    const QString message = QString::fromUtf8(bytes);

    QTextDocument document;
    QTextCursor(&document).insertHtml(makeLogLine(level, message));

    FUZZ_REQUIRE(document.blockCount() == 1);
    FUZZ_REQUIRE(document.rootFrame()->childFrames().isEmpty());
    const QTextBlock block = document.begin();
    FUZZ_REQUIRE(block.textList() == nullptr);
    FUZZ_REQUIRE(block.blockFormat() == plain.blockFormat);

    QString text;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        FUZZ_REQUIRE(format.foreground().color() == colour);
        FUZZ_REQUIRE(!format.isAnchor());
        FUZZ_REQUIRE(!format.isImageFormat());
        FUZZ_REQUIRE(format.objectType() == QTextFormat::NoObject);
        FUZZ_REQUIRE(format == plain.charFormat);
        text += fragment.text();
    }
    // Nothing breaks the line: the log gives it a block of its own.
    // Every line starts with the left-to-right mark, so a blank after it is no longer the block's
    // start.
    FUZZ_REQUIRE(text == shownText(QChar(0x200E) + message));
    return 0;
}
