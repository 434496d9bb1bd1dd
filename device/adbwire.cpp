/*
 * Takes adb's length-prefixed answers apart and picks version numbers out of them. Nothing is kept
 * between calls: bytes collect in the caller's buffer, and an incomplete answer is passed in again
 * once more has arrived. The frame functions remove what they take from the front of that buffer,
 * while a host reply is left as it is and judged as a whole.
 */
#include "adbwire.h"

#include "adbtext.h"

#include <algorithm>

namespace {

// Any count of digits will do; the callers that need four cut them out first. The length is
// written even when the answer is false, so look at the answer before using it.
bool hexLength(const QByteArray& digits, int& length)
{
    bool ok = false;
    length = digits.toInt(&ok, 16);
    // toInt accepts a sign and blanks; adb writes exactly four hex digits.
    const bool plain = std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    // ok is false for empty digits and for a value past int; plain is false for text such as
    // "+1f".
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
    // "0003abc0000" gives "abc" and leaves "0000", itself a whole frame with an empty listing.
    payload = buffer.mid(4, length);
    buffer.remove(0, 4 + length);
    return TrackFrame::Taken;
}

TrackFrame takeTrackFrames(QByteArray& buffer, QByteArray& payload, int& taken)
{
    taken = 0;
    int at = 0;
    int newest = 0;
    int newestLength = 0;
    TrackFrame result = TrackFrame::Incomplete;
    while (buffer.size() - at >= 4) {
        int length = 0;
        for (int i = 0; i < 4 && length >= 0; ++i) {
            const char c = buffer.at(at + i);
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            // "00ff" goes 0, 0, 15, 255; a bad digit gives -1, which also ends the loop.
            length = digit < 0 ? -1 : length * 16 + digit;
        }
        if (length < 0) {
            result = TrackFrame::Garbage;
            break;
        }
        if (buffer.size() - at - 4 < length) {
            break;
        }
        newest = at + 4;
        newestLength = length;
        at += 4 + length;
        ++taken;
        result = TrackFrame::Taken;
    }
    if (taken > 0) {
        payload = buffer.mid(newest, newestLength);
    }
    // Removed once for all frames, so the rest of the buffer is moved a single time. Garbage or a
    // partial frame stays at the front for the next call.
    buffer.remove(0, at);
    return result;
}

int adbClientVersion(const QString& versionOutput)
{
    // "Android Debug Bridge version A.B.C", the first such line whose number is whole; read by
    // hand, so that the program's idle memory holds no regular expression engine for it.
    static const QString phrase = QStringLiteral("Android Debug Bridge version ");
    const QStringRef output(&versionOutput);
    for (int at = versionOutput.indexOf(phrase); at >= 0;
         at = versionOutput.indexOf(phrase, at + 1)) {
        int part = at + phrase.size();
        bool whole = true;
        // For "1.0.41" the two rounds step over "1." and "0.", leaving part at "41".
        for (int dot = 0; dot < 2 && whole; ++dot) {
            const int end = asciiDigitsEnd(output, part);
            whole =
                end > part && end < versionOutput.size() && versionOutput[end] == QLatin1Char('.');
            part = end + 1;
        }
        const int end = whole ? asciiDigitsEnd(output, part) : part;
        if (end > part) {
            return versionOutput.mid(part, end - part).toInt();
        }
    }
    return -1;
}

HostReply takeHostReply(const QByteArray& reply, QByteArray& payload)
{
    if (reply.size() < 4) {
        // "OK" can still become "OKAY", and so can an empty reply; "FA" is refused at once.
        return QByteArray("OKAY").startsWith(reply) ? HostReply::Incomplete : HostReply::Refused;
    }
    if (!reply.startsWith("OKAY")) {
        return HostReply::Refused;
    }
    if (reply.size() < 8) {
        return HostReply::Incomplete;
    }
    int length = 0;
    // "OKAY00040029" announces 4 bytes and has 12 in all, so it is whole; a thirteenth byte would
    // make it refused.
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
