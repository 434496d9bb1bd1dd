#include "packagestore.h"

#include <QFile>
#include <QSaveFile>
#include <cstdio>
#include <ctime>

namespace sim {

namespace {

QByteArray readAll(const std::string& file)
{
    if (file.empty()) {
        return {};
    }
    QFile in(QString::fromStdString(file));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray(); // missing: nothing
}

// Written whole and renamed into place, so a reader never sees half a list.
void writeAll(const std::string& file, const std::string& text)
{
    if (file.empty()) {
        return;
    }
    QSaveFile out(QString::fromStdString(file));
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !out.commit()) {
        std::fprintf(stderr, "sim_headset: cannot write %s\n", file.c_str());
    }
}

bool number(const QByteArray& text, uint64_t& value)
{
    bool ok = false;
    value = text.toULongLong(&ok);
    return ok;
}

int64_t now()
{
    return static_cast<int64_t>(std::time(nullptr));
}

} // namespace

PackageStore::PackageStore(std::string file, std::string versionsFile)
    : file_(std::move(file)), versionsFile_(std::move(versionsFile))
{
    for (const QByteArray& line : readAll(file_).split('\n')) {
        const QByteArray name = line.trimmed();
        if (!name.isEmpty()) {
            packages_[name.toStdString()] = PackageVersion();
            times_[name.toStdString()] = PackageTimes{now(), now()};
        }
    }
    for (const QByteArray& line : readAll(versionsFile_).split('\n')) {
        QByteArray rest = line.trimmed();
        const int blank = rest.indexOf(' ');
        const std::string name = rest.left(blank < 0 ? rest.size() : blank).toStdString();
        const auto found = packages_.find(name);
        if (name.empty() || found == packages_.end()) {
            continue; // a version for a package that is not installed
        }
        PackageVersion& version = found->second;
        rest = blank < 0 ? QByteArray() : rest.mid(blank + 1);
        while (!rest.isEmpty()) {
            if (rest.startsWith("versionName=")) {
                version.versionName = rest.mid(12).toStdString();
                break;
            }
            const int end = rest.indexOf(' ');
            const QByteArray field = rest.left(end < 0 ? rest.size() : end);
            rest = end < 0 ? QByteArray() : rest.mid(end + 1).trimmed();
            const int equals = field.indexOf('=');
            if (field.startsWith("sha256=")) {
                version.sha256 = field.mid(7).toStdString();
                continue;
            }
            uint64_t value = 0;
            if (equals < 0 || !number(field.mid(equals + 1), value)) {
                std::fprintf(stderr, "sim_headset: ignoring '%s' in %s\n", field.constData(),
                             versionsFile_.c_str());
                continue;
            }
            const QByteArray key = field.left(equals);
            if (key == "versionCode") {
                version.versionCode = value;
            } else if (key == "minSdk") {
                version.minSdk = static_cast<int>(value);
            } else if (key == "targetSdk") {
                version.targetSdk = static_cast<int>(value);
            }
        }
    }
}

std::set<std::string> PackageStore::names() const
{
    std::set<std::string> names;
    for (const auto& package : packages_) {
        names.insert(package.first);
    }
    return names;
}

PackageVersion PackageStore::version(const std::string& name) const
{
    const auto found = packages_.find(name);
    return found == packages_.end() ? PackageVersion() : found->second;
}

PackageTimes PackageStore::times(const std::string& name) const
{
    const auto found = times_.find(name);
    return found == times_.end() ? PackageTimes() : found->second;
}

void PackageStore::add(const std::string& name, const PackageVersion& version)
{
    const int64_t at = now();
    // A replace keeps the first install's time, as the package manager does.
    const auto kept = times_.find(name);
    times_[name] = PackageTimes{kept == times_.end() ? at : kept->second.firstInstall, at};
    packages_[name] = version;
    save();
}

bool PackageStore::remove(const std::string& name)
{
    const bool removed = packages_.erase(name) != 0;
    times_.erase(name);
    if (removed) {
        save();
    }
    return removed;
}

void PackageStore::save() const
{
    std::string names;
    std::string versions;
    for (const auto& package : packages_) {
        const PackageVersion& v = package.second;
        names += package.first + "\n";
        versions += package.first + " versionCode=" + std::to_string(v.versionCode) +
                    " minSdk=" + std::to_string(v.minSdk) +
                    " targetSdk=" + std::to_string(v.targetSdk) +
                    (v.sha256.empty() ? std::string() : " sha256=" + v.sha256) +
                    " versionName=" + v.versionName + "\n";
    }
    writeAll(file_, names);
    writeAll(versionsFile_, versions);
}

} // namespace sim
