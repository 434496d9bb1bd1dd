#include "transferprogress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace {

// Speed is taken over about this much recent time, so that it follows a cable that slows down.
constexpr qint64 speedWindowMs = 3000;

} // namespace

qint64 fdinfoPosition(const QByteArray& fdinfo)
{
    for (const QByteArray& line : fdinfo.split('\n')) {
        if (line.startsWith("pos:")) {
            bool ok = false;
            const qint64 position = line.mid(4).trimmed().toLongLong(&ok);
            return ok && position >= 0 ? position : -1;
        }
    }
    return -1;
}

int findFileDescriptor(qint64 processId, const QString& canonicalFilePath)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(processId));
    for (const QString& name : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(name)).symLinkTarget() == canonicalFilePath) {
            bool ok = false;
            const int fd = name.toInt(&ok);
            if (ok) {
                return fd;
            }
        }
    }
    return -1;
}

FileReadMeter::FileReadMeter(qint64 id, const QString& filePath, qint64 size)
    : processId(id), canonicalPath(QFileInfo(filePath).canonicalFilePath()), fileSize(size)
{
}

qint64 FileReadMeter::position()
{
    if (descriptor < 0) {
        descriptor = findFileDescriptor(processId, canonicalPath);
        if (descriptor < 0) {
            return -1;
        }
    }
    QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(processId).arg(descriptor));
    if (!info.open(QIODevice::ReadOnly)) {
        descriptor = -1;
        return -1;
    }
    const qint64 position = fdinfoPosition(info.readAll());
    return position < 0 ? -1 : qMin(position, fileSize);
}

void TransferEstimate::sample(qint64 elapsedMs, qint64 sentNow)
{
    lastSent = sentNow;
    samples.append({elapsedMs, sentNow});
    // Keeps the newest sample that is at least a window old as the window's start.
    while (samples.size() > 2 && elapsedMs - samples[1].ms >= speedWindowMs) {
        samples.removeFirst();
    }
    const Sample& oldest = samples.first();
    if (elapsedMs > oldest.ms) {
        speed = static_cast<double>(sentNow - oldest.sent) * 1000.0 /
                static_cast<double>(elapsedMs - oldest.ms);
    }
}

int TransferEstimate::percent() const
{
    if (total <= 0) {
        return 0;
    }
    return static_cast<int>(qBound<qint64>(0, lastSent, total) * 100 / total);
}

qint64 TransferEstimate::secondsLeft() const
{
    if (speed <= 0) {
        return -1;
    }
    return static_cast<qint64>(std::ceil(static_cast<double>(total - lastSent) / speed));
}

QString elapsedText(qint64 elapsedMs)
{
    const qint64 seconds = elapsedMs / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
