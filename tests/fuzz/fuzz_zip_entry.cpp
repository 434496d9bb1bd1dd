// A zip archive in any shape, held whole in memory: its end records, its directory and the one
// entry are read without a read outside the input, and an entry only comes out whole and checked.

#include "fuzzcheck.h"
#include "zipentry.h"

#include <zlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray archive = fuzzBytes(data, size);
    const quint64 total = static_cast<quint64>(archive.size());
    std::optional<ZipEnd> end = readZipEnd(archive.right(22 + 0xffff + 20), total);
    if (end && end->zip64EndOffset) {
        FUZZ_REQUIRE(*end->zip64EndOffset + 56 <= total);
        end = readZip64End(archive.mid(static_cast<int>(*end->zip64EndOffset), 56));
    }
    if (!end || end->directoryOffset > total || end->directorySize > total - end->directoryOffset) {
        return 0;
    }
    const QByteArray directory =
        archive.mid(static_cast<int>(end->directoryOffset), static_cast<int>(end->directorySize));
    const ZipLookup lookup = findZipEntry(directory, end->entries, "AndroidManifest.xml");
    if (!lookup.listed) {
        return 0;
    }
    if (!lookup.entry) {
        return 0;
    }
    const ZipEntryPlace& entry = *lookup.entry;
    if (entry.localHeaderOffset > total) {
        return 0;
    }
    const std::optional<QByteArray> unpacked =
        unpackZipEntry(entry, archive.mid(static_cast<int>(entry.localHeaderOffset)));
    if (unpacked) {
        FUZZ_REQUIRE(static_cast<quint64>(unpacked->size()) == entry.size);
        FUZZ_REQUIRE(crc32(crc32(0L, Z_NULL, 0),
                           reinterpret_cast<const Bytef*>(unpacked->constData()),
                           static_cast<uInt>(unpacked->size())) == entry.crc);
    }
    return 0;
}
