#include "shippedpackage.h"

#include <QFileInfo>

ShippedPackage::ShippedPackage(const QString& packagePath, QObject* parent)
    : QObject(parent), path(QFileInfo(packagePath).absoluteFilePath())
{
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir()) {
        watcher.addPath(folder);
    }
    watchFile();
    current = readApkManifest(path);
    // A file replaced by a rename drops off the watch; the folder's change brings it back.
    connect(&watcher, &QFileSystemWatcher::fileChanged, this, &ShippedPackage::reread);
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, &ShippedPackage::reread);
}

void ShippedPackage::watchFile()
{
    if (!watcher.files().contains(path) && QFileInfo::exists(path)) {
        watcher.addPath(path);
    }
}

void ShippedPackage::reread()
{
    watchFile();
    current = readApkManifest(path);
    emit changed();
}
