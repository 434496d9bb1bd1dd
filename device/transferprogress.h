#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

// How far a process has read a file, from the text of /proc/PID/fdinfo/FD: its "pos:" field.
// -1 when the text has none.
qint64 fdinfoPosition(const QByteArray& fdinfo);

// The descriptor under /proc/PID/fd that the process holds open on the file, or -1.
int findFileDescriptor(qint64 processId, const QString& canonicalFilePath);

// How far adb has read the package, read from /proc as it goes: the bytes adb has taken from the
// file, not a guess. Its read runs ahead of the headset by what the sockets hold.
class FileReadMeter
{
public:
    FileReadMeter(qint64 processId, const QString& filePath, qint64 fileSize);
    // The position now, or -1 while it cannot be read (the file not open yet, or no /proc).
    qint64 position();

private:
    qint64 processId;
    QString canonicalPath;
    qint64 fileSize;
    int descriptor = -1;
};

// Speed and time left from successive samples of the bytes sent.
class TransferEstimate
{
public:
    explicit TransferEstimate(qint64 totalBytes) : total(totalBytes) {}
    void sample(qint64 elapsedMs, qint64 sent);

    qint64 sent() const { return lastSent; }
    qint64 totalBytes() const { return total; }
    // Bytes per second over the recent samples; 0 until two samples apart.
    double bytesPerSecond() const { return speed; }
    // -1 while unknown.
    qint64 secondsLeft() const;

    // Share sent in whole percent, rounded down: 100 only once everything is sent.
    int percent() const;

private:
    struct Sample
    {
        qint64 ms;
        qint64 sent;
    };
    qint64 total;
    QVector<Sample> samples;
    double speed = 0;
    qint64 lastSent = 0;
};

// "0:07" for an elapsed time.
QString elapsedText(qint64 elapsedMs);
