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
    uint32_t maxPayload = 1u << 20;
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
};

} // namespace sim
