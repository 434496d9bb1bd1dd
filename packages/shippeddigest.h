#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

// The SHA-256 of the package file, computed on a thread of its own (half a gigabyte takes about
// a second) and kept for as long as the file stays the same: its path, size and times.
class ShippedDigest : public QObject
{
    Q_OBJECT

public:
    explicit ShippedDigest(QObject* parent = nullptr);
    ~ShippedDigest() override;

    // The digest in lower-case hex of the file as it is now, or empty while it is not known.
    QString known(const QString& path) const;
    // Starts computing it unless it is known or under way; ready() tells the end.
    void prepare(const QString& path);

signals:
    // A computation ended, whether or not it found a digest (the file may be unreadable).
    void ready();

private:
    struct Identity
    {
        QString path;
        qint64 size = -1;
        QDateTime modified;
        QDateTime changed;
        bool operator==(const Identity& other) const
        {
            return path == other.path && size == other.size && modified == other.modified &&
                   changed == other.changed;
        }
    };
    static Identity identityOf(const QString& path);
    void compute(Identity identity);

    mutable std::mutex lock;
    Identity digested;
    QString digest;
    Identity underWay;
    bool busy = false;
    std::atomic<bool> stopping{false};
    std::thread worker;
};
