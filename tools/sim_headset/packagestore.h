#pragma once

#include <set>
#include <string>

namespace sim {

// The headset's installed packages, optionally mirrored in a file (one name a line) that is
// read at start and rewritten after every change, so that tests can set it up and read it.
class PackageStore
{
public:
    explicit PackageStore(std::string file = std::string());

    bool contains(const std::string& name) const { return names_.count(name) != 0; }
    const std::set<std::string>& names() const { return names_; }
    void add(const std::string& name);
    bool remove(const std::string& name);

private:
    void save() const;

    std::string file_;
    std::set<std::string> names_;
};

} // namespace sim
