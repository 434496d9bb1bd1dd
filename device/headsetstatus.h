#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One device as adb's tracking lists it.
struct TrackedDevice
{
    QString serial;
    QString state;
};

// "adb track-devices" writes each listing as four hex digits giving its length, then that many
// bytes of "SERIAL\tSTATE\n" lines. Takes the first whole frame off the front of the buffer.
enum class TrackFrame
{
    Incomplete, // wait for more bytes
    Taken,      // payload holds the frame's listing
    Garbage,    // the length is not four hex digits: the stream cannot be followed
};
TrackFrame takeTrackFrame(QByteArray& buffer, QByteArray& payload);

// The "SERIAL\tSTATE" lines of a listing; lines without a TAB are passed over.
QList<TrackedDevice> parseTrackedDevices(const QString& listing);

// The model that "adb devices -l" gives for the serial ("model:Quest_2" reads "Quest 2"), or an
// empty text.
QString modelFromLongListing(const QString& output, const QString& serial);

// What the window's status line says about the headset.
struct HeadsetStatus
{
    enum Kind
    {
        NoHeadset,
        Ready,
        WaitingForAuthorisation,
        NoPermission,
        Offline,
        SeveralDevices,
        OtherState, // recovery, sideload, bootloader, ... named as adb names them
        AdbNotWorking,
    };
    Kind kind = NoHeadset;
    QString serial;
    // adb's state word, or for AdbNotWorking the reason.
    QString detail;

    bool operator==(const HeadsetStatus& other) const
    {
        return kind == other.kind && serial == other.serial && detail == other.detail;
    }
    bool operator!=(const HeadsetStatus& other) const { return !(*this == other); }
};
HeadsetStatus classifyDevices(const QList<TrackedDevice>& devices);

// The status line; model is what "adb devices -l" reported for a ready headset, if anything.
QString headsetStatusText(const HeadsetStatus& status, const QString& model);

// "Android Debug Bridge version 1.0.41" gives 41, the number that client and server must share;
// -1 when the text holds no version.
int adbClientVersion(const QString& versionOutput);
// The adb server's answer to a host service: "OKAY", four hex digits of length, then that many
// bytes. Takes the payload when the answer is whole.
enum class HostReply
{
    Incomplete,
    Whole,
    Refused, // "FAIL", or anything that is not such an answer
};
HostReply takeHostReply(const QByteArray& reply, QByteArray& payload);

// The server's answer to "host:version": the version in hex as the payload. -1 when it is
// anything else.
int adbServerVersion(const QByteArray& reply);
// The same from the payload alone, as AdbServerProbe hands it over.
int serverVersionOf(const QByteArray& payload);
