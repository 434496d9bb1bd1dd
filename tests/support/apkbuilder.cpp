#include "apkbuilder.h"

#include <algorithm>
#include <map>

#define ZLIB_CONST
#include <zlib.h>

namespace testapk {

namespace {

constexpr uint32_t kNone = 0xffffffffu;
constexpr uint8_t kTypeString = 0x03;
constexpr uint8_t kTypeIntDec = 0x10;
constexpr uint8_t kTypeIntHex = 0x11;
const char* const kAndroidUri = "http://schemas.android.com/apk/res/android";

// UTF-8 to UTF-16 code units; the test strings are well formed.
std::u16string utf16(const std::string& s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        const int extra = b < 0x80 ? 0 : b < 0xe0 ? 1 : b < 0xf0 ? 2 : 3;
        uint32_t cp = extra == 0 ? b : b & (0x3fu >> extra);
        for (int k = 1; k <= extra && i + k < s.size(); ++k) {
            cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3fu);
        }
        i += static_cast<size_t>(extra) + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xd800 + (cp >> 10));
            out += static_cast<char16_t>(0xdc00 + (cp & 0x3ff));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// One or two bytes (UTF-8 pools) or units (UTF-16 pools), the high bit marking the long form.
std::string utf8Length(size_t n)
{
    if (n < 0x80) {
        return std::string(1, static_cast<char>(n));
    }
    return {static_cast<char>(0x80 | (n >> 8)), static_cast<char>(n & 0xff)};
}

std::string utf16Length(size_t n)
{
    if (n < 0x8000) {
        return le16(static_cast<uint32_t>(n));
    }
    return le16(static_cast<uint32_t>(0x8000 | (n >> 16))) + le16(n & 0xffff);
}

class Pool
{
public:
    // Always a slot of its own: attribute names that the resource map names by position.
    uint32_t addUnique(const std::string& s)
    {
        strings_.push_back(s);
        return static_cast<uint32_t>(strings_.size() - 1);
    }
    uint32_t index(const std::string& s)
    {
        const auto found = shared_.find(s);
        if (found != shared_.end()) {
            return found->second;
        }
        const uint32_t at = addUnique(s);
        shared_[s] = at;
        return at;
    }

    std::string chunk(bool utf8) const
    {
        std::string offsets;
        std::string data;
        for (const std::string& s : strings_) {
            offsets += le32(static_cast<uint32_t>(data.size()));
            if (utf8) {
                data += utf8Length(utf16(s).size()) + utf8Length(s.size()) + s + '\0';
            } else {
                const std::u16string units = utf16(s);
                data += utf16Length(units.size());
                for (const char16_t u : units) {
                    data += le16(u);
                }
                data += le16(0);
            }
        }
        while (data.size() % 4 != 0) {
            data += '\0';
        }
        const uint32_t header = 28;
        const auto count = static_cast<uint32_t>(strings_.size());
        const auto size = static_cast<uint32_t>(header + offsets.size() + data.size());
        return le16(0x0001) + le16(header) + le32(size) + le32(count) + le32(0) +
               le32(utf8 ? 0x100 : 0) + le32(header + 4 * count) + le32(0) + offsets + data;
    }

private:
    std::vector<std::string> strings_;
    std::map<std::string, uint32_t> shared_;
};

std::string attribute(uint32_t ns, uint32_t name, uint32_t raw, uint8_t type, uint32_t data)
{
    return le32(ns) + le32(name) + le32(raw) + le16(8) + std::string(1, '\0') +
           std::string(1, static_cast<char>(type)) + le32(data);
}

std::string startElement(uint32_t line, uint32_t name, const std::vector<std::string>& attributes)
{
    std::string body;
    for (const std::string& a : attributes) {
        body += a;
    }
    const auto count = static_cast<uint32_t>(attributes.size());
    const std::string ext =
        le32(kNone) + le32(name) + le16(20) + le16(20) + le16(count) + le16(0) + le16(0) + le16(0);
    return le16(0x0102) + le16(16) + le32(static_cast<uint32_t>(16 + ext.size() + body.size())) +
           le32(line) + le32(kNone) + ext + body;
}

std::string endElement(uint32_t line, uint32_t name)
{
    return le16(0x0103) + le16(16) + le32(24) + le32(line) + le32(kNone) + le32(kNone) + le32(name);
}

std::string rawDeflate(const std::string& in)
{
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, static_cast<uLong>(in.size())), '\0');
    zs.next_in = reinterpret_cast<const Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

} // namespace

std::string le16(uint32_t v)
{
    return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}

std::string le32(uint32_t v)
{
    return le16(v & 0xffff) + le16(v >> 16);
}

std::string manifestXml(const Manifest& m)
{
    Pool pool;
    // android:versionCode, versionName, versionCodeMajor, minSdkVersion, targetSdkVersion.
    std::vector<uint32_t> ids;
    auto androidName = [&](const std::string& name, uint32_t id) {
        ids.push_back(id);
        return pool.addUnique(m.obfuscatedNames ? std::string(name.size(), ' ') : name);
    };
    const uint32_t versionCodeName = androidName("versionCode", 0x0101021b);
    const uint32_t versionNameName = androidName("versionName", 0x0101021c);
    const uint32_t majorName = androidName("versionCodeMajor", 0x01010576);
    const uint32_t minSdkName = androidName("minSdkVersion", 0x0101020c);
    const uint32_t targetSdkName = androidName("targetSdkVersion", 0x01010270);
    const uint32_t prefix = pool.index("android");
    const uint32_t uri = pool.index(kAndroidUri);
    const uint32_t packageName = pool.index("package");
    const uint32_t root = pool.index(m.root);
    const uint32_t usesSdk = pool.index("uses-sdk");
    const uint32_t longString = m.longString.empty() ? kNone : pool.addUnique(m.longString);

    auto intValue = [](uint32_t ns, uint32_t name, uint32_t value, bool hex) {
        return attribute(ns, name, kNone, hex ? kTypeIntHex : kTypeIntDec, value);
    };
    auto stringValue = [&](uint32_t ns, uint32_t name, const std::string& value) {
        const uint32_t at = pool.index(value);
        return attribute(ns, name, at, kTypeString, at);
    };

    std::vector<std::string> rootAttributes;
    if (m.versionCode) {
        rootAttributes.push_back(intValue(uri, versionCodeName, *m.versionCode, m.versionCodeHex));
    }
    if (m.versionName) {
        rootAttributes.push_back(stringValue(uri, versionNameName, *m.versionName));
    }
    if (m.versionCodeMajor != 0) {
        rootAttributes.push_back(intValue(uri, majorName, m.versionCodeMajor, false));
    }
    std::vector<std::string> junk(m.attributesNamedLong,
                                  attribute(kNone, longString, kNone, kTypeIntDec, 0));
    const size_t onRoot = std::min(junk.size(), size_t{0xfff0} - m.versionNamesLong);
    rootAttributes.insert(rootAttributes.begin(), junk.begin(), junk.begin() + onRoot);
    junk.erase(junk.begin(), junk.begin() + onRoot);
    if (!m.omitPackage) {
        const uint32_t ns = m.packageInAndroidNamespace ? uri : kNone;
        const uint32_t at = m.packageIndex ? *m.packageIndex : pool.index(m.package);
        rootAttributes.push_back(m.packageTypedOnly
                                     ? attribute(ns, packageName, kNone, kTypeString, at)
                                     : attribute(ns, packageName, at, kTypeString, at));
    }
    for (uint32_t i = 0; i < m.versionNamesLong; ++i) {
        rootAttributes.push_back(
            attribute(uri, versionNameName, longString, kTypeString, longString));
    }
    std::vector<std::string> sdkAttributes;
    if (!m.minSdkCodename.empty()) {
        sdkAttributes.push_back(stringValue(uri, minSdkName, m.minSdkCodename));
    } else if (m.minSdk) {
        sdkAttributes.push_back(intValue(uri, minSdkName, *m.minSdk, false));
    }
    if (m.targetSdk) {
        sdkAttributes.push_back(intValue(uri, targetSdkName, *m.targetSdk, false));
    }

    std::string elements = startElement(2, root, rootAttributes);
    if (m.usesSdk) {
        elements += startElement(m.usesSdkLine, usesSdk, sdkAttributes);
        elements += endElement(m.usesSdkLine, usesSdk);
    }
    while (!junk.empty()) {
        const size_t n = std::min(junk.size(), size_t{0xffff});
        elements += startElement(8, usesSdk, {junk.begin(), junk.begin() + n});
        elements += endElement(8, usesSdk);
        junk.erase(junk.begin(), junk.begin() + n);
    }
    for (uint32_t i = 0; i < m.elementsNamedLong; ++i) {
        elements += startElement(9, longString, {}) + endElement(9, longString);
    }
    elements += endElement(2, root);

    std::string map;
    if (m.resourceMap) {
        map = le16(0x0180) + le16(8) + le32(static_cast<uint32_t>(8 + 4 * ids.size()));
        for (const uint32_t id : ids) {
            map += le32(id);
        }
    }
    const std::string startNs =
        le16(0x0100) + le16(16) + le32(24) + le32(1) + le32(kNone) + le32(prefix) + le32(uri);
    const std::string endNs =
        le16(0x0101) + le16(16) + le32(24) + le32(1) + le32(kNone) + le32(prefix) + le32(uri);
    // The pool last: every string is in by now.
    const std::string body = pool.chunk(m.utf8Pool) + map + startNs + elements + endNs;
    return le16(0x0003) + le16(8) + le32(static_cast<uint32_t>(8 + body.size())) + body;
}

std::string zip(const std::vector<ZipItem>& items)
{
    std::string out;
    std::string directory;
    for (const ZipItem& item : items) {
        const std::string stored = item.deflate ? rawDeflate(item.data) : item.data;
        const auto crc =
            static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(item.data.data()),
                                        static_cast<uInt>(item.data.size())));
        const std::string common = le16(0) + le16(item.deflate ? 8 : 0) + le32(0) + le32(crc) +
                                   le32(static_cast<uint32_t>(stored.size())) +
                                   le32(static_cast<uint32_t>(item.data.size())) +
                                   le16(static_cast<uint32_t>(item.name.size()));
        directory += le32(0x02014b50) + le16(20) + le16(20) + common + le16(0) + le16(0) + le16(0) +
                     le16(0) + le32(0) + le32(static_cast<uint32_t>(out.size())) + item.name;
        out += le32(0x04034b50) + le16(20) + common + le16(0) + item.name + stored;
    }
    const auto count = static_cast<uint32_t>(items.size());
    return out + directory + le32(0x06054b50) + le32(0) + le16(count) + le16(count) +
           le32(static_cast<uint32_t>(directory.size())) + le32(static_cast<uint32_t>(out.size())) +
           le16(0);
}

std::string apk(const Manifest& manifest, bool deflate)
{
    return zip({{"classes.dex", std::string(64, 'x'), false},
                {"AndroidManifest.xml", manifestXml(manifest), deflate}});
}

} // namespace testapk
