// adb's tracking stream and the server's host answers, in any shape: frames are taken exactly as
// their length says, and the status follows from the devices they list.

#include "adbwire.h"
#include "adbwords.h"
#include "devicekind.h"
#include "fuzzcheck.h"
#include "headsetstatus.h"

#include <algorithm>

namespace {

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzzBytes(data, size);

    QByteArray stream = input;
    QByteArray payload;
    TrackFrame result;
    int frames = 0;
    while ((result = takeTrackFrame(stream, payload)) == TrackFrame::Taken) {
        ++frames;
        const int consumed = input.size() - stream.size();
        FUZZ_REQUIRE(consumed >= 4);
        const QList<DeviceLine> devices = readDeviceLines(QString::fromUtf8(payload));
        for (const DeviceLine& device : devices) {
            FUZZ_REQUIRE(!device.serial.isEmpty());
            FUZZ_REQUIRE(!device.serial.contains(QLatin1Char('\t')));
            FUZZ_REQUIRE(!device.state.contains(QLatin1Char('\n')));
        }
        const HeadsetStatus status = classifyDevices(devices);
        FUZZ_REQUIRE((status.kind == HeadsetStatus::NoHeadset) == devices.isEmpty());
        const bool several =
            status.kind == HeadsetStatus::SeveralDevices || status.kind == HeadsetStatus::Headsets;
        FUZZ_REQUIRE(several == (devices.size() > 1));
        FUZZ_REQUIRE(!several || status.devices == devices);
        // Where none can be a headset, no run finds one.
        FUZZ_REQUIRE(status.kind != HeadsetStatus::SeveralDevices ||
                     readyHeadsetSerials(devices).isEmpty());
        FUZZ_REQUIRE(!headsetStatusText(status, QString()).isEmpty());
    }
    if (result == TrackFrame::Garbage) {
        const QByteArray digits = stream.left(4);
        FUZZ_REQUIRE(digits.size() == 4);
        FUZZ_REQUIRE(!std::all_of(digits.begin(), digits.end(), isHex));
    } else if (stream.size() >= 4) {
        // Incomplete with a whole length: fewer bytes than it announces.
        FUZZ_REQUIRE(stream.size() < 4 + stream.left(4).toInt(nullptr, 16));
    }

    // All at once: the same frames, the newest listing, the same rest.
    QByteArray batch = input;
    QByteArray newest;
    int taken = -1;
    const TrackFrame batchResult = takeTrackFrames(batch, newest, taken);
    FUZZ_REQUIRE(taken == frames);
    FUZZ_REQUIRE(batch == stream);
    FUZZ_REQUIRE(frames == 0 || newest == payload);
    FUZZ_REQUIRE((batchResult == TrackFrame::Garbage) == (result == TrackFrame::Garbage));
    FUZZ_REQUIRE((batchResult == TrackFrame::Taken) ==
                 (result != TrackFrame::Garbage && frames > 0));

    QByteArray answer;
    const HostReply reply = takeHostReply(input, answer);
    if (reply == HostReply::Whole) {
        FUZZ_REQUIRE(input == "OKAY" + input.mid(4, 4) + answer);
        FUZZ_REQUIRE(answer.size() == input.mid(4, 4).toInt(nullptr, 16));
    }
    const int version = adbServerVersion(input);
    FUZZ_REQUIRE(version == -1 || (reply == HostReply::Whole && version >= 0));
    return 0;
}
