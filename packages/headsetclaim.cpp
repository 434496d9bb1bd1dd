/*
 * Keeps two flows off one headset by holding a lock file named after its serial. take() gives up
 * the earlier claim, tries the new lock once and keeps it until release() or destruction; a
 * refusal leaves the holder's process id to read.
 */
#include "headsetclaim.h"

#include <QByteArray>
#include <QDir>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QUrl>

Q_LOGGING_CATEGORY(lcClaim, "vormix.claim", QtInfoMsg)

namespace {

QString defaultFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

} // namespace

HeadsetClaim::HeadsetClaim(const QString& lockFolder)
    : folder(lockFolder.isEmpty() ? defaultFolder() : lockFolder)
{
}

HeadsetClaim::~HeadsetClaim() = default;

QString HeadsetClaim::lockName(const QString& serial)
{
    // Encoding keeps the name a single path component: "a:b/c" becomes "a%3Ab%2Fc", so '/' opens
    // no subfolder.
    return QStringLiteral("vormix-oculus-quest-headset-") +
           QString::fromLatin1(QUrl::toPercentEncoding(serial, "-._")) + QStringLiteral(".lock");
}

bool HeadsetClaim::take(const QString& serial)
{
    release();
    holder = 0;
    auto candidate = std::make_unique<QLockFile>(folder + '/' + lockName(serial));
    // Only a dead holder makes the lock stale, however long its flow runs.
    candidate->setStaleLockTime(0);
    if (!candidate->tryLock(0)) {
        if (candidate->error() != QLockFile::LockFailedError) {
            qCWarning(lcClaim).noquote() << "cannot make the headset's lock in" << folder;
            // The claim counts as held here although lock stays null, so isHeld() alone does not
            // prove that a lock file exists.
            heldSerial = serial;
            return true;
        }
        QString hostName;
        QString appName;
        candidate->getLockInfo(&holder, &hostName, &appName);
        return false;
    }
    lock = std::move(candidate);
    heldSerial = serial;
    return true;
}

void HeadsetClaim::release()
{
    // Destroying the QLockFile unlocks it and removes its file.
    lock.reset();
    heldSerial.clear();
}
