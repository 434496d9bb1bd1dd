#pragma once

#include <QtGlobal>

// Tells when adb has stopped reading the package before its end: a file cut short during the
// transfer, or a connection that holds but carries nothing. After the last byte the headset's own
// work may take as long as it needs, so an install is never stalled then.
class TransferStall
{
public:
    static constexpr qint64 limitMs = 30000;

    explicit TransferStall(qint64 totalBytes, qint64 stallLimitMs = limitMs)
        : total(totalBytes), limit(stallLimitMs)
    {
    }

    // One look at how far adb has read (-1 while unknown), at a time on the caller's clock.
    // True once nothing more has been read for the limit, short of the end.
    bool stalledAt(qint64 nowMs, qint64 position);

private:
    qint64 total;
    qint64 limit;
    qint64 lastPosition = -1;
    qint64 lastMoveMs = -1;
};
