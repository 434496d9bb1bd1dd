#pragma once

#include "flowsteps.h"

#include <QHash>
#include <QString>
#include <optional>

// What one headset was last known to hold as the viewer's base.apk.
struct HeldPackage
{
    qint64 versionCode = -1;
    // The package manager's lastUpdateTime as the same click read it.
    QString lastUpdateTime;
    // Lower-case hex; empty when only the file sent there is known, not yet its digest.
    QString sha256;
    // The package file this program installed there, when it was the last to install it.
    FileIdentity sentFile;
};

// For the program's run, which package file each headset holds, by serial, so that a click whose
// questions read the same version code and update time needs no hash on the headset. Every
// install changes the update time: one from elsewhere in between shows as a mismatch.
class HeldPackages
{
public:
    // The record, when the serial, the version code and a non-empty update time are the ones read
    // now.
    std::optional<HeldPackage> matching(const QString& serial, qint64 versionCode,
                                        const QString& lastUpdateTime) const;
    // A record without a version code, an update time, or a digest or sent file, forgets instead:
    // it could never answer.
    void remember(const QString& serial, const HeldPackage& held);
    void forget(const QString& serial);

private:
    QHash<QString, HeldPackage> bySerial;
};
