// "adb devices" output of any shape: the count and the first device must follow from the lines.

#include "adbtext.h"
#include "fuzzcheck.h"

#include <QString>
#include <QVector>

namespace {

// The lines between line feeds, each without one trailing carriage return.
QVector<QString> referenceLines(const QString& text)
{
    QVector<QString> lines;
    QString current;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            lines.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    lines.append(current);
    for (QString& line : lines) {
        if (!line.isEmpty() && line.back() == QLatin1Char('\r')) {
            line.chop(1);
        }
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = adbBytesToText(fuzzBytes(data, size));
    const DeviceListing listing = parseDeviceListing(text);

    int tabLines = 0;
    QString firstTabLine;
    for (const QString& line : referenceLines(text)) {
        if (line.contains(QLatin1Char('\t'))) {
            if (tabLines++ == 0) {
                firstTabLine = line;
            }
        }
    }

    FUZZ_REQUIRE(listing.deviceCount == tabLines);
    FUZZ_REQUIRE(!listing.serial.contains(QLatin1Char('\n')));
    FUZZ_REQUIRE(!listing.state.contains(QLatin1Char('\n')));
    FUZZ_REQUIRE(!listing.serial.contains(QLatin1Char('\t')));
    if (listing.deviceCount == 0) {
        FUZZ_REQUIRE(listing.serial.isEmpty());
        FUZZ_REQUIRE(listing.state.isEmpty());
    } else {
        FUZZ_REQUIRE(listing.serial + QLatin1Char('\t') + listing.state == firstTabLine);
    }
    return 0;
}
