#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim {

// Stands for the headset's external storage: paths at or under `root` (the value of
// EXTERNAL_STORAGE) map into the host folder `dir`. Nothing outside `dir` is ever touched:
// paths are normalised lexically, every step below `dir` is opened without following
// symbolic links, and removal unlinks links instead of descending into them.
class Storage
{
public:
    enum class Status
    {
        Ok,
        NotFound,
        NotDirectory,
        IsDirectory,
        PermissionDenied,
        Failed
    };

    // An empty `dir` means there is no storage: every path is missing.
    Storage(std::string dir, std::string root);

    // The path's components below the root, or nothing when it lies outside the root.
    // Relative paths are taken from "/", the shell's working folder.
    std::optional<std::vector<std::string>> componentsBelowRoot(const std::string& path) const;

    Status remove(const std::string& path, bool recursive) const;
    // Names in a folder (sorted), or the path itself when it is not a folder.
    Status list(const std::string& path, std::vector<std::string>& names, bool& isFolder) const;
    Status readFile(const std::string& path, std::string& contents, size_t maxSize) const;

    static std::vector<std::string> normalise(const std::string& path);
    static const char* describe(Status status);

private:
    // Opens the folder holding the last component; the root itself has no parent here.
    Status openParent(const std::vector<std::string>& components, int& parentFd) const;
    Status resolve(const std::string& path, std::vector<std::string>& components,
                   int& parentFd) const;

    std::string dir_;
    std::optional<std::vector<std::string>> root_;
};

} // namespace sim
