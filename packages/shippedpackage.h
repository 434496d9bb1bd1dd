#pragma once

#include "apkmanifest.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

// The viewer package beside the program, read at the start and again whenever the file or its
// folder changes, so that a package replaced while the program runs is seen.
class ShippedPackage : public QObject
{
    Q_OBJECT

public:
    explicit ShippedPackage(const QString& path, QObject* parent = nullptr);

    const ApkManifest& manifest() const { return current; }
    bool isReadable() const { return current.read == ApkManifest::Read::Ok; }

signals:
    void changed();

private:
    void reread();
    void watchFile();

    QString path;
    QFileSystemWatcher watcher;
    ApkManifest current;
};
