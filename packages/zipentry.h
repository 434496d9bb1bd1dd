#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

// One entry read out of a zip archive, with zlib alone: the program reads a single small file
// of its package, and a zip library would bring its own crypto along.

// Where the central directory is, from the archive's last bytes (tail, which ends at the end of
// the file of fileSize bytes). Zip64 archives name the record that holds it instead.
struct ZipEnd
{
    quint64 directoryOffset = 0;
    quint64 directorySize = 0;
    quint64 entries = 0;
    // For a zip64 archive: where its zip64 end record is, to be read and given to readZip64End.
    std::optional<quint64> zip64EndOffset;
};
std::optional<ZipEnd> readZipEnd(const QByteArray& tail, quint64 fileSize);
// The 56 bytes of a zip64 end record, into the end it stands for.
std::optional<ZipEnd> readZip64End(const QByteArray& record);

// An entry as the central directory describes it.
struct ZipEntryPlace
{
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    quint64 compressedSize = 0;
    quint64 size = 0;
    quint64 localHeaderOffset = 0;
};
struct ZipLookup
{
    bool listed = false; // the directory reads whole, entry by entry
    std::optional<ZipEntryPlace> entry;
};
// The first entry of exactly that name in a central directory of so many entries.
ZipLookup findZipEntry(const QByteArray& directory, quint64 entries, const QByteArray& name);

// The entry's data from its local header on (the header, its name and extra field, then the
// data), inflated when deflated and checked against its CRC; nothing when it does not read so.
std::optional<QByteArray> unpackZipEntry(const ZipEntryPlace& entry, const QByteArray& local);

enum class ZipRead
{
    Ok,
    NoFile,     // cannot be opened
    NotZip,     // no zip, or one whose directory does not read
    NoEntry,    // no entry of that name
    Unreadable, // the entry is there but does not read: too big, encrypted, damaged
};
struct ZipFile
{
    ZipRead read = ZipRead::Unreadable;
    QByteArray data;
};
// The entry of that exact name in the archive at path, if it is at most maxSize bytes.
ZipFile readZipEntry(const QString& path, const QByteArray& name, quint64 maxSize);
