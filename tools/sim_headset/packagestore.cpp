#include "packagestore.h"

#include <QFile>
#include <QSaveFile>
#include <cstdio>

namespace sim {

PackageStore::PackageStore(std::string file) : file_(std::move(file))
{
    if (file_.empty()) {
        return;
    }
    QFile in(QString::fromStdString(file_));
    if (!in.open(QIODevice::ReadOnly)) {
        return; // a missing file means nothing is installed
    }
    for (const QByteArray& line : in.readAll().split('\n')) {
        const QByteArray name = line.trimmed();
        if (!name.isEmpty()) {
            names_.insert(name.toStdString());
        }
    }
}

void PackageStore::add(const std::string& name)
{
    names_.insert(name);
    save();
}

bool PackageStore::remove(const std::string& name)
{
    const bool removed = names_.erase(name) != 0;
    if (removed) {
        save();
    }
    return removed;
}

void PackageStore::save() const
{
    if (file_.empty()) {
        return;
    }
    // Written whole and renamed into place, so a reader never sees half a list.
    QSaveFile out(QString::fromStdString(file_));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "sim_headset: cannot write %s\n", file_.c_str());
        return;
    }
    for (const std::string& name : names_) {
        out.write(name.data(), static_cast<qint64>(name.size()));
        out.write("\n", 1);
    }
    if (!out.commit()) {
        std::fprintf(stderr, "sim_headset: cannot write %s\n", file_.c_str());
    }
}

} // namespace sim
