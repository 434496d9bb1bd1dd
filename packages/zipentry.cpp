#include "zipentry.h"

#include <QFile>
#include <algorithm>
#include <limits>
#include <utility>
#include <zlib.h>

namespace {

constexpr quint32 endSignature = 0x06054b50;
constexpr quint32 zip64LocatorSignature = 0x07064b50;
constexpr quint32 zip64EndSignature = 0x06064b50;
constexpr quint32 directorySignature = 0x02014b50;
constexpr quint32 localSignature = 0x04034b50;
constexpr int endSize = 22;
constexpr int zip64LocatorSize = 20;
constexpr int directoryEntrySize = 46;
constexpr int localHeaderSize = 30;

quint64 little(const QByteArray& bytes, int at, int width)
{
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<quint8>(bytes[at + i]);
    }
    return value;
}
quint16 u16(const QByteArray& bytes, int at)
{
    return static_cast<quint16>(little(bytes, at, 2));
}
quint32 u32(const QByteArray& bytes, int at)
{
    return static_cast<quint32>(little(bytes, at, 4));
}
quint64 u64(const QByteArray& bytes, int at)
{
    return little(bytes, at, 8);
}

// The zip64 values that the directory entry's 32-bit fields leave to its extra field, in order.
bool readZip64Extra(const QByteArray& extra, ZipEntryPlace& entry, bool sizeFull,
                    bool compressedFull, bool offsetFull)
{
    int at = 0;
    while (at + 4 <= extra.size()) {
        const quint16 id = u16(extra, at);
        const quint16 length = u16(extra, at + 2);
        if (at + 4 + length > extra.size()) {
            return false;
        }
        if (id == 0x0001) {
            int field = at + 4;
            const int end = field + length;
            for (auto [full, value] : {std::pair<bool, quint64*>{sizeFull, &entry.size},
                                       {compressedFull, &entry.compressedSize},
                                       {offsetFull, &entry.localHeaderOffset}}) {
                if (!full) {
                    continue;
                }
                if (field + 8 > end) {
                    return false;
                }
                *value = u64(extra, field);
                field += 8;
            }
            return true;
        }
        at += 4 + length;
    }
    return !(sizeFull || compressedFull || offsetFull);
}

} // namespace

std::optional<ZipEnd> readZipEnd(const QByteArray& tail, quint64 fileSize)
{
    if (fileSize < static_cast<quint64>(tail.size())) {
        return std::nullopt;
    }
    // The last end record whose comment reaches the end of the file.
    for (int at = tail.size() - endSize; at >= 0; --at) {
        if (u32(tail, at) != endSignature || at + endSize + u16(tail, at + 20) != tail.size()) {
            continue;
        }
        ZipEnd end;
        end.entries = u16(tail, at + 10);
        end.directorySize = u32(tail, at + 12);
        end.directoryOffset = u32(tail, at + 16);
        const quint64 tailStart = fileSize - static_cast<quint64>(tail.size());
        if (at >= zip64LocatorSize && u32(tail, at - zip64LocatorSize) == zip64LocatorSignature) {
            end.zip64EndOffset = u64(tail, at - zip64LocatorSize + 8);
            if (*end.zip64EndOffset + 56 > tailStart + static_cast<quint64>(at)) {
                return std::nullopt;
            }
            return end;
        }
        if (end.directoryOffset + end.directorySize > tailStart + static_cast<quint64>(at)) {
            return std::nullopt;
        }
        return end;
    }
    return std::nullopt;
}

std::optional<ZipEnd> readZip64End(const QByteArray& record)
{
    if (record.size() < 56 || u32(record, 0) != zip64EndSignature) {
        return std::nullopt;
    }
    ZipEnd end;
    end.entries = u64(record, 32);
    end.directorySize = u64(record, 40);
    end.directoryOffset = u64(record, 48);
    return end;
}

ZipLookup findZipEntry(const QByteArray& directory, quint64 entries, const QByteArray& name)
{
    ZipLookup lookup;
    int at = 0;
    for (quint64 i = 0; i < entries; ++i) {
        if (at + directoryEntrySize > directory.size() ||
            u32(directory, at) != directorySignature) {
            return lookup;
        }
        const quint16 nameLength = u16(directory, at + 28);
        const quint16 extraLength = u16(directory, at + 30);
        const quint16 commentLength = u16(directory, at + 32);
        const qint64 next =
            qint64{at} + directoryEntrySize + nameLength + extraLength + commentLength;
        if (next > directory.size()) {
            return lookup;
        }
        if (!lookup.entry && directory.mid(at + directoryEntrySize, nameLength) == name) {
            ZipEntryPlace entry;
            entry.flags = u16(directory, at + 8);
            entry.method = u16(directory, at + 10);
            entry.crc = u32(directory, at + 16);
            entry.compressedSize = u32(directory, at + 20);
            entry.size = u32(directory, at + 24);
            entry.localHeaderOffset = u32(directory, at + 42);
            constexpr quint32 full = std::numeric_limits<quint32>::max();
            if (!readZip64Extra(directory.mid(at + directoryEntrySize + nameLength, extraLength),
                                entry, entry.size == full, entry.compressedSize == full,
                                entry.localHeaderOffset == full)) {
                return lookup;
            }
            lookup.entry = entry;
        }
        at = static_cast<int>(next);
    }
    lookup.listed = true;
    return lookup;
}

std::optional<QByteArray> unpackZipEntry(const ZipEntryPlace& entry, const QByteArray& local)
{
    // Encrypted entries (flag bit 0) are not for this reader.
    if ((entry.flags & 1) != 0 || (entry.method != 0 && entry.method != 8) ||
        local.size() < localHeaderSize || u32(local, 0) != localSignature ||
        entry.size > static_cast<quint64>(std::numeric_limits<int>::max()) ||
        entry.compressedSize > static_cast<quint64>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    const int dataAt = localHeaderSize + u16(local, 26) + u16(local, 28);
    if (qint64{dataAt} + static_cast<qint64>(entry.compressedSize) > local.size()) {
        return std::nullopt;
    }
    // Deflate makes at most 1032 bytes of one: a larger size is a lie, not worth the memory.
    if (entry.method == 8 && entry.size > entry.compressedSize * 1032 + 1024) {
        return std::nullopt;
    }
    const QByteArray packed = local.mid(dataAt, static_cast<int>(entry.compressedSize));
    QByteArray data;
    if (entry.method == 0) {
        if (entry.compressedSize != entry.size) {
            return std::nullopt;
        }
        data = packed;
    } else {
        data.resize(static_cast<int>(entry.size));
        z_stream stream{};
        // Raw deflate, as zip stores it.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            return std::nullopt;
        }
        char spare = 0;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
        stream.avail_in = static_cast<uInt>(packed.size());
        stream.next_out = reinterpret_cast<Bytef*>(data.isEmpty() ? &spare : data.data());
        stream.avail_out = static_cast<uInt>(data.size());
        const int status = inflate(&stream, Z_FINISH);
        const uLong produced = stream.total_out;
        inflateEnd(&stream);
        if (status != Z_STREAM_END || produced != entry.size) {
            return std::nullopt;
        }
    }
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.constData()),
                            static_cast<uInt>(data.size()));
    if (crc != entry.crc) {
        return std::nullopt;
    }
    return data;
}

ZipFile readZipEntry(const QString& path, const QByteArray& name, quint64 maxSize)
{
    ZipFile result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.read = ZipRead::NoFile;
        return result;
    }
    const quint64 size = static_cast<quint64>(file.size());
    // The end record and its comment of at most 64 KiB, with a zip64 locator before them.
    const qint64 tailSize =
        static_cast<qint64>(std::min<quint64>(size, endSize + 0xffff + zip64LocatorSize));
    const auto readAt = [&file](quint64 offset, qint64 length) {
        return file.seek(static_cast<qint64>(offset)) ? file.read(length) : QByteArray();
    };
    std::optional<ZipEnd> end =
        readZipEnd(readAt(size - static_cast<quint64>(tailSize), tailSize), size);
    if (end && end->zip64EndOffset) {
        end = readZip64End(readAt(*end->zip64EndOffset, 56));
    }
    if (!end || end->directoryOffset + end->directorySize > size ||
        end->directorySize > static_cast<quint64>(std::numeric_limits<int>::max())) {
        result.read = ZipRead::NotZip;
        return result;
    }
    const QByteArray directory =
        readAt(end->directoryOffset, static_cast<qint64>(end->directorySize));
    const ZipLookup lookup = findZipEntry(directory, end->entries, name);
    if (!lookup.listed) {
        result.read = ZipRead::NotZip;
        return result;
    }
    if (!lookup.entry) {
        result.read = ZipRead::NoEntry;
        return result;
    }
    const ZipEntryPlace& entry = *lookup.entry;
    if (entry.size > maxSize || entry.compressedSize > maxSize) {
        result.read = ZipRead::Unreadable;
        return result;
    }
    // The local header's name and extra field are at most 64 KiB each.
    const QByteArray local =
        readAt(entry.localHeaderOffset,
               static_cast<qint64>(localHeaderSize + 2 * 0xffff + entry.compressedSize));
    const std::optional<QByteArray> data = unpackZipEntry(entry, local);
    result.read = data ? ZipRead::Ok : ZipRead::Unreadable;
    result.data = data.value_or(QByteArray());
    return result;
}
