#pragma once

#include "packagestore.h"
#include "storage.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace sim {

struct HeadsetConfig
{
    std::string externalStorage = "/sdcard";
    std::string storageDir;
    std::string packagesFile;
    std::string versionsFile;
    // ro.build.version.sdk; 29 is Android 10.
    int sdkLevel = 29;
    // Bytes free on /data for packages. A streamed package larger than this is refused before
    // its bytes are taken; one that arrives but needs twice its size to be installed (its copy
    // and what is unpacked from it) is refused after.
    uint64_t freeSpaceBytes = uint64_t{64} << 30;
    // Answers installs with Success and keeps the packages as they were.
    bool successWithoutInstall = false;
    bool unauthorized = false;
    int installStallMs = 0;
    bool dropDuringInstall = false;
    std::optional<std::string> refuseInstall;
    std::optional<std::string> refuseUninstall;
    uint32_t maxPayload = 1u << 20;
    // ro.product.model in the banner; adb lists it with "_" for blanks.
    std::string model = "Quest";
    // ro.product.name and ro.product.device in the banner; adb lists them as product: and device:.
    std::string product = "vr_sim";
    // Asks for authorisation like an unauthorised headset, then accepts this long after the
    // host's public key arrived (the user answering the prompt). Negative: not used.
    int authorizeAfterMs = -1;
    // Takes in a streamed package at this rate by holding back its acknowledgements; 0: at once.
    uint64_t installBytesPerSecond = 0;
    // When a removal arrives: close the connection without answering (the listener stays), or
    // go away altogether, as if unplugged.
    bool dropDuringUninstall = false;
    bool unplugDuringUninstall = false;
    // Goes away, as if unplugged, right after answering an rm (the removal's clean-up).
    bool unplugAfterCleanup = false;
    // Goes away, as if unplugged, in the middle of an rm: after removing this many of its paths
    // (0: as it opens, nothing removed). Negative: not used.
    int unplugDuringCleanupAfter = -1;
    // What "dumpsys battery" says: the level in per cent and whether it is on USB power.
    int batteryLevel = 78;
    bool batteryCharging = false;
};

// What every connection and shell of one simulated headset shares.
struct Headset
{
    explicit Headset(HeadsetConfig c)
        : config(std::move(c)), storage(config.storageDir, config.externalStorage),
          packages(config.packagesFile, config.versionsFile)
    {
    }

    HeadsetConfig config;
    Storage storage;
    PackageStore packages;
    // The bytes of each package installed since the start, by the path "pm path" names.
    std::map<std::string, std::string> apkFiles;
    // Once the prompt was answered, later connections from the same host are let in at once.
    bool hostAccepted = false;
};

} // namespace sim
