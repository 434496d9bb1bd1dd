#include "storage.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

class Fd
{
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    ~Fd() { reset(-1); }
    void reset(int fd)
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

Storage::Status fromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return Storage::Status::NotFound;
    case ENOTDIR:
        return Storage::Status::NotDirectory;
    case ELOOP: // a symbolic link on the way: never followed
    case EACCES:
    case EPERM:
        return Storage::Status::PermissionDenied;
    case EISDIR:
        return Storage::Status::IsDirectory;
    default:
        return Storage::Status::Failed;
    }
}

// With O_DIRECTORY a link reports ENOTDIR; say what it is: a way out that is never taken.
Storage::Status linkAware(int parentFd, const std::string& name, int error)
{
    struct stat info
    {
    };
    if (error == ENOTDIR && ::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
        return Storage::Status::PermissionDenied;
    }
    return fromErrno(error);
}

bool validName(const std::string& name)
{
    return !name.empty() && name.find('\0') == std::string::npos;
}

// Removes everything inside the open folder `fd`, never leaving it through a link.
Storage::Status clearFolder(int fd)
{
    const int dupFd = ::dup(fd);
    if (dupFd < 0) {
        return fromErrno(errno);
    }
    DIR* dir = ::fdopendir(dupFd);
    if (dir == nullptr) {
        ::close(dupFd);
        return fromErrno(errno);
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    Storage::Status status = Storage::Status::Ok;
    for (const std::string& name : names) {
        struct stat info
        {
        };
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            status = fromErrno(errno);
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            Fd child(::openat(fd, name.c_str(), kDirFlags));
            if (child.get() < 0) {
                status = fromErrno(errno);
                continue;
            }
            const Storage::Status inner = clearFolder(child.get());
            if (inner != Storage::Status::Ok) {
                status = inner;
                continue;
            }
            if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) {
                status = fromErrno(errno);
            }
        } else if (::unlinkat(fd, name.c_str(), 0) != 0) {
            status = fromErrno(errno);
        }
    }
    return status;
}

} // namespace

Storage::Storage(std::string dir, std::string root) : dir_(std::move(dir))
{
    if (!root.empty()) {
        root_ = normalise(root);
    }
}

std::vector<std::string> Storage::normalise(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

std::optional<std::vector<std::string>> Storage::componentsBelowRoot(const std::string& path) const
{
    if (!root_ || path.empty()) {
        return std::nullopt;
    }
    const std::vector<std::string> parts = normalise(path);
    const std::vector<std::string>& root = *root_;
    if (parts.size() < root.size() || !std::equal(root.begin(), root.end(), parts.begin())) {
        return std::nullopt;
    }
    return std::vector<std::string>(parts.begin() + static_cast<std::ptrdiff_t>(root.size()),
                                    parts.end());
}

Storage::Status Storage::openParent(const std::vector<std::string>& components, int& parentFd) const
{
    if (dir_.empty()) {
        return Status::NotFound;
    }
    // The folder given on the command line may itself be reached through a link.
    Fd fd(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        return Status::NotFound;
    }
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        if (!validName(components[i])) {
            return Status::NotFound;
        }
        Fd next(::openat(fd.get(), components[i].c_str(), kDirFlags));
        if (next.get() < 0) {
            return linkAware(fd.get(), components[i], errno);
        }
        fd = std::move(next);
    }
    parentFd = fd.release();
    return Status::Ok;
}

Storage::Status Storage::resolve(const std::string& path, std::vector<std::string>& components,
                                 int& parentFd) const
{
    const auto below = componentsBelowRoot(path);
    if (!below) {
        return Status::PermissionDenied;
    }
    components = *below;
    if (!components.empty() && !validName(components.back())) {
        return Status::NotFound;
    }
    return openParent(components, parentFd);
}

Storage::Status Storage::remove(const std::string& path, bool recursive) const
{
    std::vector<std::string> components;
    int rawParent = -1;
    const Status opened = resolve(path, components, rawParent);
    if (opened != Status::Ok) {
        return opened;
    }
    Fd parent(rawParent);
    if (components.empty()) {
        return Status::PermissionDenied; // the storage root itself stays
    }
    const char* name = components.back().c_str();
    struct stat info
    {
    };
    if (::fstatat(parent.get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return fromErrno(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return ::unlinkat(parent.get(), name, 0) == 0 ? Status::Ok : fromErrno(errno);
    }
    if (!recursive) {
        return Status::IsDirectory;
    }
    Fd folder(::openat(parent.get(), name, kDirFlags));
    if (folder.get() < 0) {
        return fromErrno(errno);
    }
    const Status cleared = clearFolder(folder.get());
    if (cleared != Status::Ok) {
        return cleared;
    }
    return ::unlinkat(parent.get(), name, AT_REMOVEDIR) == 0 ? Status::Ok : fromErrno(errno);
}

Storage::Status Storage::list(const std::string& path, std::vector<std::string>& names,
                              bool& isFolder) const
{
    std::vector<std::string> components;
    int rawParent = -1;
    const Status opened = resolve(path, components, rawParent);
    if (opened != Status::Ok) {
        return opened;
    }
    Fd parent(rawParent);
    Fd folder;
    if (components.empty()) {
        folder = Fd(::dup(parent.get()));
    } else {
        struct stat info
        {
        };
        if (::fstatat(parent.get(), components.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return fromErrno(errno);
        }
        if (!S_ISDIR(info.st_mode)) {
            isFolder = false;
            names = {path};
            return Status::Ok;
        }
        folder = Fd(::openat(parent.get(), components.back().c_str(), kDirFlags));
    }
    if (folder.get() < 0) {
        return fromErrno(errno);
    }
    DIR* dir = ::fdopendir(folder.get());
    if (dir == nullptr) {
        return fromErrno(errno);
    }
    folder.release(); // owned by dir now
    names.clear();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    isFolder = true;
    return Status::Ok;
}

Storage::Status Storage::readFile(const std::string& path, std::string& contents,
                                  size_t maxSize) const
{
    std::vector<std::string> components;
    int rawParent = -1;
    const Status opened = resolve(path, components, rawParent);
    if (opened != Status::Ok) {
        return opened;
    }
    Fd parent(rawParent);
    if (components.empty()) {
        return Status::IsDirectory;
    }
    Fd file(::openat(parent.get(), components.back().c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        return fromErrno(errno);
    }
    struct stat info
    {
    };
    if (::fstat(file.get(), &info) != 0) {
        return fromErrno(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return Status::IsDirectory;
    }
    if (!S_ISREG(info.st_mode)) {
        return Status::PermissionDenied;
    }
    contents.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fromErrno(errno);
        }
        if (got == 0) {
            return Status::Ok;
        }
        if (contents.size() + static_cast<size_t>(got) > maxSize) {
            return Status::Failed;
        }
        contents.append(buffer, static_cast<size_t>(got));
    }
}

const char* Storage::describe(Status status)
{
    switch (status) {
    case Status::Ok:
        return "Success";
    case Status::NotFound:
        return "No such file or directory";
    case Status::NotDirectory:
        return "Not a directory";
    case Status::IsDirectory:
        return "Is a directory";
    case Status::PermissionDenied:
        return "Permission denied";
    case Status::Failed:
        break;
    }
    return "I/O error";
}

} // namespace sim
