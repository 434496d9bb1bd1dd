#include "shippeddigest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

ShippedDigest::ShippedDigest(QObject* parent) : QObject(parent) {}

ShippedDigest::~ShippedDigest()
{
    stopping = true;
    if (worker.joinable()) {
        worker.join();
    }
}

ShippedDigest::Identity ShippedDigest::identityOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        return {};
    }
    return {info.absoluteFilePath(), info.size(), info.lastModified(), info.metadataChangeTime()};
}

QString ShippedDigest::known(const QString& path) const
{
    const Identity now = identityOf(path);
    std::lock_guard<std::mutex> guard(lock);
    return !now.path.isEmpty() && now == digested ? digest : QString();
}

void ShippedDigest::prepare(const QString& path)
{
    const Identity now = identityOf(path);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (now.path.isEmpty() || now == digested || (busy && now == underWay)) {
            return;
        }
        if (busy) {
            // One at a time: the file changed while it was read, and the next prepare() starts
            // over.
            return;
        }
        busy = true;
        underWay = now;
    }
    if (worker.joinable()) {
        worker.join();
    }
    worker = std::thread(&ShippedDigest::compute, this, now);
}

void ShippedDigest::compute(Identity identity)
{
    QFile file(identity.path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool whole = file.open(QIODevice::ReadOnly);
    QByteArray chunk;
    while (whole && !stopping) {
        chunk = file.read(1 << 20);
        if (chunk.isEmpty()) {
            break;
        }
        hash.addData(chunk);
    }
    whole = whole && !stopping && file.error() == QFileDevice::NoError;
    // A file that changed while it was read has no digest of its identity.
    const bool same = identityOf(identity.path) == identity;
    {
        std::lock_guard<std::mutex> guard(lock);
        busy = false;
        if (whole && same) {
            digested = identity;
            digest = QString::fromLatin1(hash.result().toHex());
        }
    }
    if (!stopping) {
        // Queued to this object's thread; the destructor joins this thread before the object goes.
        QMetaObject::invokeMethod(this, &ShippedDigest::ready, Qt::QueuedConnection);
    }
}
