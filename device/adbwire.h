#pragma once

#include <QByteArray>
#include <QString>

// "adb track-devices" writes each listing as four hex digits giving its length, then that many
// bytes of "SERIAL\tSTATE\n" lines. Takes the first whole frame off the front of the buffer.
enum class TrackFrame
{
    Incomplete, // wait for more bytes
    Taken,      // payload holds the frame's listing
    Garbage,    // the length is not four hex digits: the stream cannot be followed
};
TrackFrame takeTrackFrame(QByteArray& buffer, QByteArray& payload);
// Every whole frame off the front at once, in time linear in the buffer's size: `taken` counts
// them and payload holds the newest one's listing, the only one that still counts. Garbage when
// the frames end in garbage, Taken when at least one was taken, else Incomplete.
TrackFrame takeTrackFrames(QByteArray& buffer, QByteArray& payload, int& taken);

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
