#include "headsetstatus.h"

#include "adbtext.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

bool hexLength(const QByteArray& digits, int& length)
{
    bool ok = false;
    length = digits.toInt(&ok, 16);
    // toInt accepts a sign and blanks; adb writes exactly four hex digits.
    const bool plain = std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    return ok && plain;
}

} // namespace

TrackFrame takeTrackFrame(QByteArray& buffer, QByteArray& payload)
{
    if (buffer.size() < 4) {
        return TrackFrame::Incomplete;
    }
    int length = 0;
    if (!hexLength(buffer.left(4), length)) {
        return TrackFrame::Garbage;
    }
    if (buffer.size() < 4 + length) {
        return TrackFrame::Incomplete;
    }
    payload = buffer.mid(4, length);
    buffer.remove(0, 4 + length);
    return TrackFrame::Taken;
}

QList<TrackedDevice> parseTrackedDevices(const QString& listing)
{
    QList<TrackedDevice> devices;
    for (const QString& line : linesOf(listing)) {
        const int tab = line.indexOf(QLatin1Char('\t'));
        if (tab > 0) {
            devices.append({line.left(tab), line.mid(tab + 1)});
        }
    }
    return devices;
}

QString modelFromLongListing(const QString& output, const QString& serial)
{
    for (QString line : output.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        // "SERIAL<blanks>STATE key:value ...": the serial is the first word.
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")));
        if (words.size() < 2 || words.first() != serial) {
            continue;
        }
        for (const QString& word : words.mid(2)) {
            if (word.startsWith(QLatin1String("model:"))) {
                return word.mid(6).replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
            }
        }
        return QString();
    }
    return QString();
}

HeadsetStatus classifyDevices(const QList<TrackedDevice>& devices)
{
    HeadsetStatus status;
    if (devices.isEmpty()) {
        return status;
    }
    if (devices.size() > 1) {
        status.kind = HeadsetStatus::SeveralDevices;
        status.detail = QString::number(devices.size());
        return status;
    }
    const TrackedDevice& device = devices.first();
    status.serial = device.serial;
    status.detail = device.state;
    switch (classifyDeviceState(device.state)) {
    case DeviceState::Ready:
        status.kind = HeadsetStatus::Ready;
        break;
    case DeviceState::Unauthorized:
        status.kind = HeadsetStatus::WaitingForAuthorisation;
        break;
    case DeviceState::NoPermissions:
        status.kind = HeadsetStatus::NoPermission;
        break;
    case DeviceState::Offline:
        status.kind = HeadsetStatus::Offline;
        break;
    case DeviceState::Other:
        // Passing states on the way to a waiting or an offline headset are told as such.
        if (device.state == QLatin1String("authorizing")) {
            status.kind = HeadsetStatus::WaitingForAuthorisation;
        } else if (device.state == QLatin1String("connecting")) {
            status.kind = HeadsetStatus::Offline;
        } else {
            status.kind = HeadsetStatus::OtherState;
        }
        break;
    }
    return status;
}

QString headsetStatusText(const HeadsetStatus& status, const QString& model)
{
    switch (status.kind) {
    case HeadsetStatus::NoHeadset:
        return QStringLiteral("No headset connected");
    case HeadsetStatus::Ready:
        return (model.isEmpty() ? QStringLiteral("Oculus Quest") : model) +
               QStringLiteral(" ready");
    case HeadsetStatus::WaitingForAuthorisation:
        return QStringLiteral("Waiting for you to allow USB debugging inside the headset");
    case HeadsetStatus::NoPermission:
        return QStringLiteral("No permission to open the headset's USB device (udev rules)");
    case HeadsetStatus::Offline:
        return QStringLiteral("Headset offline: plug the cable in again or restart the headset");
    case HeadsetStatus::SeveralDevices:
        return QStringLiteral("More than one device connected: unplug all but the headset");
    case HeadsetStatus::OtherState:
        return QStringLiteral("Headset in %1 mode").arg(status.detail);
    case HeadsetStatus::AdbNotWorking:
        return QStringLiteral("adb is not working: %1").arg(status.detail);
    }
    return QString();
}

int adbClientVersion(const QString& versionOutput)
{
    static const QRegularExpression pattern(
        QStringLiteral("Android Debug Bridge version \\d+\\.\\d+\\.(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(versionOutput);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

HostReply takeHostReply(const QByteArray& reply, QByteArray& payload)
{
    if (reply.size() < 4) {
        return QByteArray("OKAY").startsWith(reply) ? HostReply::Incomplete : HostReply::Refused;
    }
    if (!reply.startsWith("OKAY")) {
        return HostReply::Refused;
    }
    if (reply.size() < 8) {
        return HostReply::Incomplete;
    }
    int length = 0;
    if (!hexLength(reply.mid(4, 4), length) || reply.size() > 8 + length) {
        return HostReply::Refused;
    }
    if (reply.size() < 8 + length) {
        return HostReply::Incomplete;
    }
    payload = reply.mid(8);
    return HostReply::Whole;
}

int adbServerVersion(const QByteArray& reply)
{
    QByteArray payload;
    return takeHostReply(reply, payload) == HostReply::Whole ? serverVersionOf(payload) : -1;
}

int serverVersionOf(const QByteArray& payload)
{
    int version = 0;
    return !payload.isEmpty() && hexLength(payload, version) ? version : -1;
}
