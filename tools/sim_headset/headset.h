#pragma once

#include "packagestore.h"
#include "storage.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

struct HeadsetConfig
{
    std::string externalStorage = "/sdcard";
    std::string storageDir;
    std::string packagesFile;
    bool unauthorized = false;
    int installStallMs = 0;
    bool dropDuringInstall = false;
    std::optional<std::string> refuseInstall;
    std::optional<std::string> refuseUninstall;
    uint32_t maxPayload = 1u << 20;
    // ro.product.model in the banner; adb lists it with "_" for blanks.
    std::string model = "Quest";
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
};

// What every connection and shell of one simulated headset shares.
struct Headset
{
    explicit Headset(HeadsetConfig c)
        : config(std::move(c)), storage(config.storageDir, config.externalStorage),
          packages(config.packagesFile)
    {
    }

    HeadsetConfig config;
    Storage storage;
    PackageStore packages;
    // Once the prompt was answered, later connections from the same host are let in at once.
    bool hostAccepted = false;
};

} // namespace sim
