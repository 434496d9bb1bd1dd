#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace sim {

// What the package manager keeps of an installed package's manifest.
struct PackageVersion
{
    uint64_t versionCode = 1;
    std::string versionName = "1.0";
    int minSdk = 23;
    int targetSdk = 29;
    // The SHA-256 of its base.apk in lower-case hex, when a test sets one; an installed package's
    // bytes are kept by the headset instead.
    std::string sha256;
};

// When a package was first installed and last installed or replaced, in seconds since the epoch.
struct PackageTimes
{
    int64_t firstInstall = 0;
    int64_t lastUpdate = 0;
};

// The headset's installed packages, optionally mirrored in files that are read at start and
// rewritten after every change, so that tests can set them up and read them: the names, one a
// line, and their versions, one package a line as "NAME versionCode=N minSdk=N targetSdk=N
// sha256=HEX versionName=TEXT" (any of the five may be left out; the name's text runs to the line's
// end). A package whose version is not recorded has PackageVersion's defaults. The times are kept
// in memory only: a package read from the files counts as installed when the store was made.
class PackageStore
{
public:
    explicit PackageStore(std::string file = std::string(),
                          std::string versionsFile = std::string());

    bool contains(const std::string& name) const { return packages_.count(name) != 0; }
    std::set<std::string> names() const;
    PackageVersion version(const std::string& name) const;
    PackageTimes times(const std::string& name) const;
    // Installs or replaces: the package's last update is now.
    void add(const std::string& name, const PackageVersion& version = PackageVersion());
    bool remove(const std::string& name);

private:
    void save() const;

    std::string file_;
    std::string versionsFile_;
    std::map<std::string, PackageVersion> packages_;
    std::map<std::string, PackageTimes> times_;
};

} // namespace sim
