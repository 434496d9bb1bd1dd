#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

// What the installer reads from the manifest besides the name.
struct ManifestInfo
{
    std::string package;
    uint64_t versionCode = 0; // versionCodeMajor in the upper 32 bits
    std::string versionName;
    int minSdk = 1;
    std::string minSdkCodename; // a preview platform the package asks for instead of a level
    int targetSdk = 1;
    uint32_t usesSdkLine = 0; // where <uses-sdk> stood in the source, for the installer's words
};

struct ApkCheck
{
    std::string packageName;
    ManifestInfo manifest;
    std::string
        failure; // e.g. "INSTALL_PARSE_FAILED_NOT_APK: ...", empty when the package is valid
};

// Reads an Android package the way the installer would for its name: the zip's
// AndroidManifest.xml, in binary XML, whose root element <manifest> has a `package`.
ApkCheck checkApk(const std::string& bytes);

// The contents of one entry of a zip archive (stored or deflated), checked against its CRC.
std::optional<std::string> zipEntry(const std::string& zip, const std::string& name,
                                    std::string& error);

// The root <manifest> element's `package`, versions and its <uses-sdk> child, from an Android
// binary XML document.
std::optional<ManifestInfo> manifestInfo(const std::string& xml, std::string& error);
std::optional<std::string> manifestPackage(const std::string& xml, std::string& error);

bool isValidPackageName(const std::string& name);

} // namespace sim
