#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// One flow per headset at a time, across every copy of the program (the window and any number of
// command-line runs): a lock file per serial in the user's runtime folder, held for the flow's
// whole length. A copy that dies leaves a lock that the next claim takes over.
class HeadsetClaim
{
public:
    // folder: where the locks live; by default the user's runtime folder.
    explicit HeadsetClaim(const QString& folder = QString());
    ~HeadsetClaim();

    // False when another flow, of this copy or another, holds the serial's lock. A lock that cannot
    // be made at all (no folder to write to) does not stop the flow.
    bool take(const QString& serial);
    void release();

    bool isHeld() const { return !heldSerial.isEmpty(); }
    QString serial() const { return heldSerial; }
    // The process that holds the serial, after a take() that found it held.
    qint64 holderProcessId() const { return holder; }

    // The lock's file for a serial: adb's serials hold ':' and may hold '/'.
    static QString lockName(const QString& serial);

private:
    QString folder;
    std::unique_ptr<QLockFile> lock;
    QString heldSerial;
    qint64 holder = 0;
};
