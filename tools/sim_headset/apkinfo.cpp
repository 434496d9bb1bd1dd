#include "apkinfo.h"

#define ZLIB_CONST
#include <cstdint>
#include <vector>
#include <zlib.h>

namespace sim {

namespace {

constexpr uint32_t kEndOfCentralDirectory = 0x06054b50;
constexpr uint32_t kCentralEntry = 0x02014b50;
constexpr uint32_t kLocalEntry = 0x04034b50;
constexpr size_t kMaxManifestSize = 16u << 20;

constexpr uint16_t kXmlChunk = 0x0003;
constexpr uint16_t kStringPoolChunk = 0x0001;
constexpr uint16_t kStartElementChunk = 0x0102;
constexpr uint16_t kEndElementChunk = 0x0103;
constexpr uint32_t kNoIndex = 0xffffffffu;
constexpr uint8_t kTypeString = 0x03;
constexpr uint8_t kTypeIntDec = 0x10;
constexpr uint8_t kTypeIntHex = 0x11;
constexpr uint32_t kUtf8Pool = 1u << 8;

// Bounds-checked little-endian reads; `ok` turns false on the first read past the end.
class Reader
{
public:
    explicit Reader(const std::string& data) : data_(data) {}

    bool has(size_t offset, size_t length) const
    {
        return offset <= data_.size() && length <= data_.size() - offset;
    }
    uint8_t u8(size_t offset)
    {
        if (!has(offset, 1)) {
            ok = false;
            return 0;
        }
        return static_cast<uint8_t>(data_[offset]);
    }
    uint16_t u16(size_t offset)
    {
        return static_cast<uint16_t>(u8(offset) | (u8(offset + 1) << 8));
    }
    uint32_t u32(size_t offset)
    {
        return static_cast<uint32_t>(u16(offset)) | (static_cast<uint32_t>(u16(offset + 2)) << 16);
    }

    bool ok = true;

private:
    const std::string& data_;
};

void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
}

class StringPool
{
public:
    StringPool(const std::string& xml, size_t chunk, size_t headerSize, size_t chunkSize)
        : xml_(xml), chunk_(chunk), end_(chunk + chunkSize)
    {
        Reader r(xml_);
        count_ = r.u32(chunk + 8);
        flags_ = r.u32(chunk + 16);
        stringsStart_ = r.u32(chunk + 20);
        offsets_ = chunk + headerSize;
        valid_ = r.ok && headerSize >= 28 && count_ <= chunkSize / 4 &&
                 offsets_ + size_t{count_} * 4 <= end_ && stringsStart_ <= chunkSize;
    }

    bool valid() const { return valid_; }

    std::optional<std::string> at(uint32_t index) const
    {
        if (!valid_ || index >= count_) {
            return std::nullopt;
        }
        Reader r(xml_);
        size_t p = chunk_ + stringsStart_ + r.u32(offsets_ + size_t{index} * 4);
        std::string out;
        if (flags_ & kUtf8Pool) {
            // Two lengths, UTF-16 units then bytes; each one or two bytes long.
            for (int which = 0; which < 2; ++which) {
                size_t length = r.u8(p++);
                if (length & 0x80) {
                    length = ((length & 0x7f) << 8) | r.u8(p++);
                }
                if (which == 1) {
                    if (!r.ok || p > end_ || length > end_ - p) {
                        return std::nullopt;
                    }
                    out.assign(xml_, p, length);
                }
            }
            return r.ok ? std::optional<std::string>(out) : std::nullopt;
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
        for (size_t i = 0; i < length; ++i) {
            uint32_t unit = r.u16(p + 2 * i);
            if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < length) {
                const uint32_t low = r.u16(p + 2 * (i + 1));
                if (low >= 0xdc00 && low < 0xe000) {
                    unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                    ++i;
                }
            }
            appendUtf8(out, unit);
        }
        return out;
    }

private:
    const std::string& xml_;
    size_t chunk_;
    size_t end_;
    uint32_t count_ = 0;
    uint32_t flags_ = 0;
    uint32_t stringsStart_ = 0;
    size_t offsets_ = 0;
    bool valid_ = false;
};

std::optional<std::string> inflateRaw(const std::string& input, size_t outputSize)
{
    std::string output(outputSize, '\0');
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
        return std::nullopt;
    }
    zs.next_in = reinterpret_cast<const Bytef*>(input.data());
    zs.avail_in = static_cast<uInt>(input.size());
    zs.next_out = reinterpret_cast<Bytef*>(&output[0]);
    zs.avail_out = static_cast<uInt>(output.size());
    const int rc = inflate(&zs, Z_FINISH);
    const bool complete = rc == Z_STREAM_END && zs.total_out == outputSize;
    inflateEnd(&zs);
    return complete ? std::optional<std::string>(output) : std::nullopt;
}

} // namespace

std::optional<std::string> zipEntry(const std::string& zip, const std::string& name,
                                    std::string& error)
{
    Reader r(zip);
    if (zip.size() < 22) {
        error = "not a zip archive";
        return std::nullopt;
    }
    size_t eocd = std::string::npos;
    const size_t lowest = zip.size() - 22 > 0xffff ? zip.size() - 22 - 0xffff : 0;
    for (size_t at = zip.size() - 22 + 1; at-- > lowest;) {
        if (r.u32(at) == kEndOfCentralDirectory && at + 22 + r.u16(at + 20) <= zip.size()) {
            eocd = at;
            break;
        }
    }
    if (eocd == std::string::npos) {
        error = "not a zip archive";
        return std::nullopt;
    }
    const uint16_t entries = r.u16(eocd + 10);
    const size_t directorySize = r.u32(eocd + 12);
    const size_t directory = r.u32(eocd + 16);
    if (directory > eocd || directorySize > eocd - directory) {
        error = "bad central directory";
        return std::nullopt;
    }
    size_t at = directory;
    for (uint16_t i = 0; i < entries; ++i) {
        if (!r.has(at, 46) || r.u32(at) != kCentralEntry) {
            error = "bad central directory";
            return std::nullopt;
        }
        const uint16_t flags = r.u16(at + 8);
        const uint16_t method = r.u16(at + 10);
        const uint32_t crc = r.u32(at + 16);
        const size_t compressed = r.u32(at + 20);
        const size_t size = r.u32(at + 24);
        const size_t nameLength = r.u16(at + 28);
        const size_t extraLength = r.u16(at + 30);
        const size_t commentLength = r.u16(at + 32);
        const size_t local = r.u32(at + 42);
        if (!r.has(at + 46, nameLength)) {
            error = "bad central directory";
            return std::nullopt;
        }
        if (zip.compare(at + 46, nameLength, name) != 0) {
            at += 46 + nameLength + extraLength + commentLength;
            continue;
        }
        if (flags & 1) {
            error = name + " is encrypted";
            return std::nullopt;
        }
        if (!r.has(local, 30) || r.u32(local) != kLocalEntry) {
            error = "bad local header for " + name;
            return std::nullopt;
        }
        const size_t data = local + 30 + r.u16(local + 26) + r.u16(local + 28);
        if (!r.has(data, compressed)) {
            error = name + " is truncated";
            return std::nullopt;
        }
        if (size > kMaxManifestSize) {
            error = name + " is too large";
            return std::nullopt;
        }
        std::optional<std::string> contents;
        if (method == 0 && compressed == size) {
            contents = zip.substr(data, size);
        } else if (method == 8) {
            contents = inflateRaw(zip.substr(data, compressed), size);
        } else {
            error = name + " uses an unsupported compression";
            return std::nullopt;
        }
        if (!contents) {
            error = name + " is corrupt";
            return std::nullopt;
        }
        const uLong actual = crc32(0L, reinterpret_cast<const Bytef*>(contents->data()),
                                   static_cast<uInt>(contents->size()));
        if (actual != crc) {
            error = name + " fails its CRC check";
            return std::nullopt;
        }
        return contents;
    }
    error = "no " + name;
    return std::nullopt;
}

std::optional<ManifestInfo> manifestInfo(const std::string& xml, std::string& error)
{
    Reader r(xml);
    const uint16_t type = r.u16(0);
    const size_t headerSize = r.u16(2);
    const size_t documentSize = r.u32(4);
    if (!r.ok || type != kXmlChunk || headerSize < 8 || documentSize > xml.size() ||
        documentSize < headerSize) {
        error = "not binary XML";
        return std::nullopt;
    }
    std::optional<StringPool> pool;
    std::optional<ManifestInfo> info;
    bool targetSdkGiven = false;
    int depth = 0;
    size_t at = headerSize;
    while (at + 8 <= documentSize) {
        const uint16_t chunkType = r.u16(at);
        const size_t chunkHeader = r.u16(at + 2);
        const size_t chunkSize = r.u32(at + 4);
        if (chunkHeader < 8 || chunkSize < chunkHeader || chunkSize > documentSize - at) {
            error = "malformed XML chunk";
            return std::nullopt;
        }
        if (chunkType == kStringPoolChunk && !pool) {
            pool.emplace(xml, at, chunkHeader, chunkSize);
            if (!pool->valid()) {
                error = "malformed string pool";
                return std::nullopt;
            }
        } else if (chunkType == kEndElementChunk) {
            --depth;
        } else if (chunkType == kStartElementChunk) {
            ++depth;
            const size_t ext = at + chunkHeader;
            const size_t end = at + chunkSize;
            if (!pool || chunkHeader < 16 || ext + 20 > end) {
                error = "malformed start tag";
                return std::nullopt;
            }
            const auto element = pool->at(r.u32(ext + 4));
            const bool root = !info;
            if (root && (!element || *element != "manifest" || r.u32(ext) != kNoIndex)) {
                error = "root element is not <manifest>";
                return std::nullopt;
            }
            const bool usesSdk = !root && depth == 2 && element && *element == "uses-sdk";
            if (!root && !usesSdk) {
                at += chunkSize;
                continue;
            }
            if (root) {
                info.emplace();
            } else {
                info->usesSdkLine = r.u32(at + 8);
            }
            const size_t first = ext + r.u16(ext + 8);
            const size_t stride = r.u16(ext + 10);
            const size_t count = r.u16(ext + 12);
            if (count > 0 && stride < 20) {
                error = "malformed attributes";
                return std::nullopt;
            }
            bool packageSeen = false;
            for (size_t i = 0; i < count; ++i) {
                const size_t attribute = first + i * stride;
                if (attribute + 20 > end) {
                    error = "malformed attributes";
                    return std::nullopt;
                }
                const auto name = pool->at(r.u32(attribute + 4));
                if (!name) {
                    continue;
                }
                const bool android = r.u32(attribute) != kNoIndex;
                const uint32_t raw = r.u32(attribute + 8);
                const uint8_t valueType = r.u8(attribute + 15);
                const uint32_t data = r.u32(attribute + 16);
                auto text = [&]() -> std::optional<std::string> {
                    if (raw != kNoIndex) {
                        return pool->at(raw);
                    }
                    return valueType == kTypeString ? pool->at(data) : std::nullopt;
                };
                const bool number = valueType == kTypeIntDec || valueType == kTypeIntHex;
                if (root && !android && *name == "package") {
                    const auto value = text();
                    if (!value) {
                        error = "package attribute is not a string";
                        return std::nullopt;
                    }
                    info->package = *value;
                    packageSeen = true;
                } else if (root && android && *name == "versionCode" && number) {
                    info->versionCode = (info->versionCode & ~uint64_t{0xffffffff}) | data;
                } else if (root && android && *name == "versionCodeMajor" && number) {
                    info->versionCode = (uint64_t{data} << 32) | (info->versionCode & 0xffffffff);
                } else if (root && android && *name == "versionName") {
                    info->versionName = text().value_or("");
                } else if (usesSdk && android && *name == "minSdkVersion") {
                    if (valueType == kTypeString) {
                        info->minSdkCodename = text().value_or("?");
                    } else {
                        info->minSdk = static_cast<int>(data);
                    }
                } else if (usesSdk && android && *name == "targetSdkVersion" && number) {
                    info->targetSdk = static_cast<int>(data);
                    targetSdkGiven = true;
                }
            }
            if (root && !packageSeen) {
                error = "<manifest> has no package attribute";
                return std::nullopt;
            }
        }
        at += chunkSize;
    }
    if (!info) {
        error = "no <manifest> element";
        return std::nullopt;
    }
    // Without a target, the package manager takes the minimum for it.
    if (!targetSdkGiven) {
        info->targetSdk = info->minSdk;
    }
    return info;
}

std::optional<std::string> manifestPackage(const std::string& xml, std::string& error)
{
    const auto info = manifestInfo(xml, error);
    return info ? std::optional<std::string>(info->package) : std::nullopt;
}

bool isValidPackageName(const std::string& name)
{
    size_t segments = 0;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('.', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (end == start) {
            return false;
        }
        for (size_t i = start; i < end; ++i) {
            const char c = name[i];
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            const bool other = (c >= '0' && c <= '9') || c == '_';
            if (!letter && (i == start || !other)) {
                return false;
            }
        }
        ++segments;
        start = end + 1;
    }
    return segments >= 2;
}

ApkCheck checkApk(const std::string& bytes)
{
    ApkCheck check;
    std::string error;
    const auto manifest = zipEntry(bytes, "AndroidManifest.xml", error);
    if (!manifest) {
        check.failure =
            "INSTALL_PARSE_FAILED_NOT_APK: Failed to parse /data/app/vmdl.tmp/base.apk: " + error;
        return check;
    }
    const auto info = manifestInfo(*manifest, error);
    if (!info) {
        check.failure = "INSTALL_PARSE_FAILED_MANIFEST_MALFORMED: Failed to parse "
                        "/data/app/vmdl.tmp/base.apk: " +
                        error;
        return check;
    }
    if (!isValidPackageName(info->package)) {
        check.failure =
            "INSTALL_PARSE_FAILED_BAD_PACKAGE_NAME: Invalid manifest package: " + info->package;
        return check;
    }
    check.packageName = info->package;
    check.manifest = *info;
    return check;
}

} // namespace sim
