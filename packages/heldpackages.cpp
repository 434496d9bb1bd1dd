/*
 * Remembers per headset which viewer package it holds, and gives the record back only while
 * version code and update time still match.
 */
#include "heldpackages.h"

std::optional<HeldPackage> HeldPackages::matching(const QString& serial, qint64 versionCode,
                                                  const QString& lastUpdateTime) const
{
    const auto found = bySerial.constFind(serial);
    // found is compared with constEnd() before it is dereferenced; keep that order.
    if (serial.isEmpty() || lastUpdateTime.isEmpty() || versionCode < 0 ||
        found == bySerial.constEnd() || found->versionCode != versionCode ||
        found->lastUpdateTime != lastUpdateTime) {
        return std::nullopt;
    }
    return *found;
}

void HeldPackages::remember(const QString& serial, const HeldPackage& held)
{
    if (serial.isEmpty() || held.versionCode < 0 || held.lastUpdateTime.isEmpty() ||
        (held.sha256.isEmpty() && !held.sentFile.known)) {
        // An unusable record also drops the older one, which may no longer describe the headset.
        forget(serial);
        return;
    }
    bySerial.insert(serial, held);
}

void HeldPackages::forget(const QString& serial)
{
    bySerial.remove(serial);
}
