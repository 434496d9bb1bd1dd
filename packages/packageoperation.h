#pragma once

// The two things the program does to the headset.
enum class PackageOperation
{
    Install,
    Uninstall,
};
