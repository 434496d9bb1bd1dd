// "adb devices" output of any shape: the count and the first device must follow from the lines.
// A line with a serial before its TAB is a device; one without a TAB only when it carries the
// long listing's key:value words; a line that starts with a TAB names none.

#include "adbtext.h"
#include "devicelines.h"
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
    int longLines = 0;
    for (const QString& line : referenceLines(text)) {
        const int tab = line.indexOf(QLatin1Char('\t'));
        if (tab > 0) {
            ++tabLines;
        } else if (tab < 0 && line.contains(QLatin1Char(':'))) {
            ++longLines;
        }
    }

    FUZZ_REQUIRE(listing.deviceCount >= tabLines);
    FUZZ_REQUIRE(listing.deviceCount <= tabLines + longLines);
    FUZZ_REQUIRE(!listing.serial.contains(QLatin1Char('\n')));
    FUZZ_REQUIRE(!listing.state.contains(QLatin1Char('\n')));
    FUZZ_REQUIRE(!listing.serial.contains(QLatin1Char('\t')));
    // The long listing's words are single words.
    for (const DeviceLine& device : listing.devices) {
        for (const QString& word : {device.product, device.usb, device.transportId}) {
            FUZZ_REQUIRE(!word.contains(QLatin1Char(' ')) && !word.contains(QLatin1Char('\n')));
        }
    }
    if (listing.deviceCount == 0) {
        FUZZ_REQUIRE(listing.serial.isEmpty());
        FUZZ_REQUIRE(listing.state.isEmpty());
    } else {
        FUZZ_REQUIRE(!listing.serial.isEmpty());
        // The first device line: blanks at most before the serial, then a TAB or blank.
        bool found = false;
        for (const QString& line : referenceLines(text)) {
            const int at = line.indexOf(listing.serial);
            const QString after = line.mid(at + listing.serial.size());
            if (at >= 0 && line.left(at).trimmed().isEmpty() && after.contains(listing.state) &&
                (after.startsWith(QLatin1Char('\t')) || after.startsWith(QLatin1Char(' ')))) {
                found = true;
                break;
            }
        }
        FUZZ_REQUIRE(found);
    }
    return 0;
}
