#include "transferstall.h"

bool TransferStall::stalledAt(qint64 nowMs, qint64 position)
{
    if (lastMoveMs < 0) {
        // The clock starts with the first look, read or not: a package never opened stalls too.
        lastMoveMs = nowMs;
    }
    if (position >= 0 && position != lastPosition) {
        lastPosition = position;
        lastMoveMs = nowMs;
    }
    if (lastPosition >= total) {
        return false;
    }
    return nowMs - lastMoveMs >= limit;
}
