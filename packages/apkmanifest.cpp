#include "apkmanifest.h"

#include "zipentry.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr uint16_t kXmlChunk = 0x0003;
constexpr uint16_t kStringPoolChunk = 0x0001;
constexpr uint16_t kResourceMapChunk = 0x0180;
constexpr uint16_t kStartElementChunk = 0x0102;
constexpr uint16_t kEndElementChunk = 0x0103;
constexpr uint32_t kNoIndex = 0xffffffffu;
constexpr uint32_t kUtf8Pool = 1u << 8;
constexpr uint8_t kTypeString = 0x03;
constexpr uint8_t kTypeIntDec = 0x10;
constexpr uint8_t kTypeIntHex = 0x11;
// android.R.attr: what the package manager itself goes by; shrinkers may blank the names.
constexpr uint32_t kAttrMinSdkVersion = 0x0101020c;
constexpr uint32_t kAttrVersionCode = 0x0101021b;
constexpr uint32_t kAttrVersionName = 0x0101021c;
constexpr uint32_t kAttrVersionCodeMajor = 0x01010576;
const char* const kAndroidNamespace = "http://schemas.android.com/apk/res/android";

// Little-endian reads that never leave the buffer: a read past the end gives 0 and clears `ok`.
class Reader
{
public:
    explicit Reader(const QByteArray& data) : data_(data) {}

    size_t size() const { return static_cast<size_t>(data_.size()); }
    bool fits(size_t offset, size_t length) const
    {
        return offset <= size() && length <= size() - offset;
    }
    uint8_t u8(size_t offset)
    {
        if (!fits(offset, 1)) {
            ok = false;
            return 0;
        }
        return static_cast<uint8_t>(data_[static_cast<int>(offset)]);
    }
    uint16_t u16(size_t offset)
    {
        return static_cast<uint16_t>(u8(offset) | (u8(offset + 1) << 8));
    }
    uint32_t u32(size_t offset)
    {
        return static_cast<uint32_t>(u16(offset)) | (static_cast<uint32_t>(u16(offset + 2)) << 16);
    }
    const char* at(size_t offset) const { return data_.constData() + offset; }

    bool ok = true;

private:
    const QByteArray& data_;
};

// Where one pool string lies: its first byte and its length (bytes in a UTF-8 pool, UTF-16 units
// otherwise). Located in constant time, so that a name is compared without decoding it: a hostile
// package may point thousands of attributes at one huge string.
struct PoolString
{
    size_t at = 0;
    size_t length = 0;
};

class StringPool
{
public:
    StringPool() = default;
    StringPool(Reader& r, size_t chunk, size_t headerSize, size_t chunkSize)
        : end_(chunk + chunkSize)
    {
        count_ = r.u32(chunk + 8);
        utf8_ = (r.u32(chunk + 16) & kUtf8Pool) != 0;
        const size_t stringsStart = r.u32(chunk + 20);
        offsets_ = chunk + headerSize;
        strings_ = chunk + stringsStart;
        valid_ = r.ok && headerSize >= 28 && headerSize <= chunkSize &&
                 count_ <= (chunkSize - headerSize) / 4 && stringsStart <= chunkSize;
    }

    bool valid() const { return valid_; }

    std::optional<PoolString> locate(Reader& r, uint32_t index) const
    {
        if (!valid_ || index >= count_) {
            return std::nullopt;
        }
        const size_t offset = r.u32(offsets_ + size_t{index} * 4);
        if (offset >= end_ - strings_) {
            return std::nullopt;
        }
        size_t p = strings_ + offset;
        if (utf8_) {
            // Two lengths, in UTF-16 units and then in bytes, each in one byte or two.
            size_t length = 0;
            for (int which = 0; which < 2; ++which) {
                length = r.u8(p++);
                if (length & 0x80) {
                    length = ((length & 0x7f) << 8) | r.u8(p++);
                }
            }
            if (!r.ok || p > end_ || length > end_ - p) {
                return std::nullopt;
            }
            return PoolString{p, length};
        }
        size_t length = r.u16(p);
        p += 2;
        if (length & 0x8000) {
            length = ((length & 0x7fff) << 16) | r.u16(p);
            p += 2;
        }
        if (!r.ok || p > end_ || length > (end_ - p) / 2) {
            return std::nullopt;
        }
        return PoolString{p, length};
    }

    QString decode(Reader& r, const PoolString& s) const
    {
        if (utf8_) {
            return QString::fromUtf8(r.at(s.at), static_cast<int>(s.length));
        }
        // Inside the buffer: locate() checked the length against the chunk.
        QString text(static_cast<int>(s.length), Qt::Uninitialized);
        QChar* into = text.data();
        const char* from = r.at(s.at);
        for (size_t i = 0; i < s.length; ++i) {
            into[i] = QChar(qFromLittleEndian<quint16>(from + 2 * i));
        }
        return text;
    }

    // As decode(s) == text, for plain ASCII text: UTF-8 spells it byte for byte, after the byte
    // order mark that QString::fromUtf8 drops.
    bool equals(Reader& r, const PoolString& s, QLatin1String text) const
    {
        size_t at = s.at;
        size_t length = s.length;
        if (utf8_ && length >= 3 && r.u8(at) == 0xef && r.u8(at + 1) == 0xbb &&
            r.u8(at + 2) == 0xbf) {
            at += 3;
            length -= 3;
        }
        if (length != static_cast<size_t>(text.size())) {
            return false;
        }
        for (size_t i = 0; i < length; ++i) {
            const uint16_t unit = utf8_ ? r.u8(at + i) : r.u16(at + 2 * i);
            if (unit != static_cast<uint8_t>(text.data()[i])) {
                return false;
            }
        }
        return true;
    }

private:
    size_t end_ = 0;
    size_t offsets_ = 0;
    size_t strings_ = 0;
    uint32_t count_ = 0;
    bool utf8_ = false;
    bool valid_ = false;
};

struct TypedValue
{
    uint32_t raw = kNoIndex;
    uint8_t type = 0;
    uint32_t data = 0;
};

enum class Attribute
{
    Other,
    Package,
    VersionCode,
    VersionCodeMajor,
    VersionName,
    MinSdkVersion
};

class ManifestReader
{
public:
    explicit ManifestReader(const QByteArray& xml) : xml_(xml), r_(xml_) {}

    ApkManifest read();

private:
    bool readElement(size_t chunk, size_t headerSize, size_t chunkSize, bool root);
    Attribute identify(uint32_t ns, uint32_t name);
    std::optional<PoolString> stringOf(const TypedValue& v);
    bool is(const PoolString& s, const char* text)
    {
        return pool_.equals(r_, s, QLatin1String(text));
    }
    static std::optional<uint32_t> numberOf(const TypedValue& v);

    const QByteArray& xml_;
    Reader r_;
    StringPool pool_;
    std::vector<uint32_t> resourceIds_;

    // The texts are decoded once, at the end: given many times, the last one counts.
    std::optional<PoolString> package_;
    std::optional<uint32_t> versionCode_ = 0;
    std::optional<uint32_t> versionCodeMajor_ = 0;
    std::optional<PoolString> versionName_;
    std::optional<int> minSdk_ = 1;
    std::optional<PoolString> minSdkCodename_;
};

ApkManifest ManifestReader::read()
{
    ApkManifest unreadable;
    unreadable.read = ApkManifest::Read::ManifestUnreadable;
    const uint16_t type = r_.u16(0);
    const size_t headerSize = r_.u16(2);
    const size_t documentSize = r_.u32(4);
    if (!r_.ok || type != kXmlChunk || headerSize < 8 || documentSize > r_.size() ||
        documentSize < headerSize) {
        return unreadable;
    }
    bool havePool = false;
    bool haveMap = false;
    int depth = 0;
    bool rootSeen = false;
    for (size_t at = headerSize; at < documentSize;) {
        if (documentSize - at < 8) {
            return unreadable;
        }
        const uint16_t chunkType = r_.u16(at);
        const size_t chunkHeader = r_.u16(at + 2);
        const size_t chunkSize = r_.u32(at + 4);
        if (chunkHeader < 8 || chunkSize < chunkHeader || chunkSize > documentSize - at) {
            return unreadable;
        }
        if (chunkType == kStringPoolChunk && !havePool) {
            pool_ = StringPool(r_, at, chunkHeader, chunkSize);
            if (!pool_.valid()) {
                return unreadable;
            }
            havePool = true;
        } else if (chunkType == kResourceMapChunk && !haveMap) {
            const size_t count = (chunkSize - chunkHeader) / 4;
            resourceIds_.reserve(count);
            for (size_t i = 0; i < count; ++i) {
                resourceIds_.push_back(r_.u32(at + chunkHeader + 4 * i));
            }
            haveMap = true;
        } else if (chunkType == kStartElementChunk) {
            if (!havePool || (depth == 0 && rootSeen)) {
                return unreadable;
            }
            if (depth <= 1 && !readElement(at, chunkHeader, chunkSize, depth == 0)) {
                return unreadable;
            }
            rootSeen = true;
            ++depth;
        } else if (chunkType == kEndElementChunk) {
            if (depth == 0) {
                return unreadable;
            }
            --depth;
        }
        at += chunkSize;
    }
    const QString package = package_ ? pool_.decode(r_, *package_) : QString();
    if (!rootSeen || package.isEmpty() || !r_.ok) {
        return unreadable;
    }
    ApkManifest manifest;
    manifest.read = ApkManifest::Read::Ok;
    manifest.packageName = package;
    if (versionCode_ && versionCodeMajor_) {
        manifest.versionCode =
            static_cast<qint64>((uint64_t{*versionCodeMajor_} << 32) | *versionCode_);
    }
    manifest.versionName = versionName_ ? pool_.decode(r_, *versionName_) : QString();
    manifest.minSdk = minSdk_;
    manifest.minSdkCodename = minSdkCodename_ ? pool_.decode(r_, *minSdkCodename_) : QString();
    return manifest;
}

bool ManifestReader::readElement(size_t chunk, size_t headerSize, size_t chunkSize, bool root)
{
    const size_t ext = chunk + headerSize;
    const size_t end = chunk + chunkSize;
    if (headerSize < 16 || end - ext < 20) {
        return false;
    }
    const uint32_t ns = r_.u32(ext);
    const std::optional<PoolString> name = pool_.locate(r_, r_.u32(ext + 4));
    if (!name) {
        return false;
    }
    const bool usesSdk = !root && ns == kNoIndex && is(*name, "uses-sdk");
    if (root && (ns != kNoIndex || !is(*name, "manifest"))) {
        return false;
    }
    if (!root && !usesSdk) {
        return true;
    }
    const size_t first = ext + r_.u16(ext + 8);
    const size_t stride = r_.u16(ext + 10);
    const size_t count = r_.u16(ext + 12);
    if (count > 0 && (stride < 20 || first > end || end - first < 20 ||
                      (end - first - 20) / stride < count - 1)) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t a = first + i * stride;
        const Attribute which = identify(r_.u32(a), r_.u32(a + 4));
        const TypedValue value{r_.u32(a + 8), r_.u8(a + 15), r_.u32(a + 16)};
        if (root && which == Attribute::Package) {
            package_ = stringOf(value);
        } else if (root && which == Attribute::VersionCode) {
            versionCode_ = numberOf(value);
        } else if (root && which == Attribute::VersionCodeMajor) {
            versionCodeMajor_ = numberOf(value);
        } else if (root && which == Attribute::VersionName) {
            versionName_ = value.type == kTypeString ? stringOf(value) : std::nullopt;
        } else if (usesSdk && which == Attribute::MinSdkVersion) {
            // A string names a preview platform, whatever it spells.
            if (value.type == kTypeString) {
                minSdk_.reset();
                minSdkCodename_ = stringOf(value);
            } else {
                const std::optional<uint32_t> level = numberOf(value);
                // Given twice, the last one read counts: a level and a codename never mix.
                minSdk_.reset();
                minSdkCodename_.reset();
                if (level && *level <= uint32_t{std::numeric_limits<int>::max()}) {
                    minSdk_ = static_cast<int>(*level);
                }
            }
        }
    }
    return r_.ok;
}

Attribute ManifestReader::identify(uint32_t ns, uint32_t name)
{
    if (name < resourceIds_.size() && resourceIds_[name] != 0) {
        switch (resourceIds_[name]) {
        case kAttrVersionCode:
            return Attribute::VersionCode;
        case kAttrVersionCodeMajor:
            return Attribute::VersionCodeMajor;
        case kAttrVersionName:
            return Attribute::VersionName;
        case kAttrMinSdkVersion:
            return Attribute::MinSdkVersion;
        default:
            return Attribute::Other;
        }
    }
    const std::optional<PoolString> text = pool_.locate(r_, name);
    if (!text) {
        return Attribute::Other;
    }
    if (ns == kNoIndex) {
        return is(*text, "package") ? Attribute::Package : Attribute::Other;
    }
    const std::optional<PoolString> uri = pool_.locate(r_, ns);
    if (!uri || !is(*uri, kAndroidNamespace)) {
        return Attribute::Other;
    }
    if (is(*text, "versionCode")) {
        return Attribute::VersionCode;
    }
    if (is(*text, "versionCodeMajor")) {
        return Attribute::VersionCodeMajor;
    }
    if (is(*text, "versionName")) {
        return Attribute::VersionName;
    }
    if (is(*text, "minSdkVersion")) {
        return Attribute::MinSdkVersion;
    }
    return Attribute::Other;
}

std::optional<PoolString> ManifestReader::stringOf(const TypedValue& v)
{
    if (v.raw != kNoIndex) {
        return pool_.locate(r_, v.raw);
    }
    if (v.type == kTypeString) {
        return pool_.locate(r_, v.data);
    }
    return std::nullopt;
}

std::optional<uint32_t> ManifestReader::numberOf(const TypedValue& v)
{
    if (v.type == kTypeIntDec || v.type == kTypeIntHex) {
        return v.data;
    }
    return std::nullopt;
}

ApkManifest failed(ApkManifest::Read read)
{
    ApkManifest manifest;
    manifest.read = read;
    return manifest;
}

} // namespace

ApkManifest readManifestXml(const QByteArray& xml)
{
    return ManifestReader(xml).read();
}

ApkManifest readApkManifest(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        return failed(ApkManifest::Read::NoFile);
    }
    const ZipFile manifest = readZipEntry(path, "AndroidManifest.xml", apkManifestLimitBytes);
    switch (manifest.read) {
    case ZipRead::Ok:
        return readManifestXml(manifest.data);
    case ZipRead::NoFile:
        return failed(ApkManifest::Read::NoFile);
    case ZipRead::NotZip:
        return failed(ApkManifest::Read::NotZip);
    case ZipRead::NoEntry:
        return failed(ApkManifest::Read::NoManifest);
    case ZipRead::Unreadable:
        break;
    }
    return failed(ApkManifest::Read::ManifestUnreadable);
}
