#pragma once

#include <optional>
#include <string>

namespace sim {

struct ApkCheck
{
    std::string packageName;
    std::string
        failure; // e.g. "INSTALL_PARSE_FAILED_NOT_APK: ...", empty when the package is valid
};

// Reads an Android package the way the installer would for its name: the zip's
// AndroidManifest.xml, in binary XML, whose root element <manifest> has a `package`.
ApkCheck checkApk(const std::string& bytes);

// The contents of one entry of a zip archive (stored or deflated), checked against its CRC.
std::optional<std::string> zipEntry(const std::string& zip, const std::string& name,
                                    std::string& error);

// The `package` attribute of the root <manifest> element of an Android binary XML document.
std::optional<std::string> manifestPackage(const std::string& xml, std::string& error);

bool isValidPackageName(const std::string& name);

} // namespace sim
