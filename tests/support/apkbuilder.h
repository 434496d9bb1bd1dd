#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Android packages made in a test, byte by byte, so that a test can ask for any version, any
// string pool and any fault without aapt.
namespace testapk {

// What the manifest says, and the ways in which a test may bend its binary form.
struct Manifest
{
    std::string root = "manifest";
    std::string package = "com.example.app";
    std::optional<uint32_t> versionCode = 1;
    uint32_t versionCodeMajor = 0; // written only when not 0
    bool versionCodeHex = false;   // TYPE_INT_HEX instead of TYPE_INT_DEC
    std::optional<std::string> versionName = std::string("1.0");
    bool usesSdk = true;
    std::optional<uint32_t> minSdk = 23;
    std::string minSdkCodename; // given: minSdkVersion is this string instead of a level
    std::optional<uint32_t> targetSdk = 29;
    uint32_t usesSdkLine = 7;
    bool utf8Pool = false;
    // Attribute names with resource ids first in the pool, as aapt writes them; without the map
    // a reader has only the names.
    bool resourceMap = true;
    // The attribute names replaced by blanks of the same length, as shrinkers do; the ids stay.
    bool obfuscatedNames = false;
    // The package attribute: only in the typed slot, in the android namespace, left out, or
    // pointing at another string index (out of range tests bounds).
    bool packageTypedOnly = false;
    bool packageInAndroidNamespace = false;
    bool omitPackage = false;
    std::optional<uint32_t> packageIndex;
    // A hostile package: one long string in the pool, which this many more attributes name (on
    // <manifest> and, past the 65535 that one element holds, on more <uses-sdk> elements), this
    // many more elements inside <manifest> name, and this many more versionName attributes give
    // as their value (the last one counts).
    std::string longString;
    uint32_t attributesNamedLong = 0;
    uint32_t elementsNamedLong = 0;
    uint32_t versionNamesLong = 0;
};

// The document as aapt lays it out: string pool, resource map, namespace, <manifest>, <uses-sdk>.
std::string manifestXml(const Manifest& manifest);

struct ZipItem
{
    std::string name;
    std::string data;
    bool deflate = false;
};

std::string zip(const std::vector<ZipItem>& items);

// A package with a little code stand-in and the manifest.
std::string apk(const Manifest& manifest = {}, bool deflate = true);

std::string le16(uint32_t v);
std::string le32(uint32_t v);

} // namespace testapk
