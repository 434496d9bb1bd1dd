// The status's one-shell answer and the battery's in any shape: a figure read is one the text
// holds, and nothing is taken from an answer whose marker did not come.

#include "fuzzcheck.h"
#include "headsetgauges.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzBytes(data, size));

    const BatteryReading battery = readBattery(text);
    if (battery.percent) {
        FUZZ_REQUIRE(*battery.percent >= 0 && *battery.percent <= 100);
        FUZZ_REQUIRE(text.contains(QLatin1String("level:")));
    }
    if (battery.percent || battery.power != BatteryReading::Power::Unknown) {
        FUZZ_REQUIRE(text.contains(QLatin1String("Current Battery Service state:")));
    }
    if (battery.power == BatteryReading::Power::Charging) {
        FUZZ_REQUIRE(text.contains(QLatin1String("status:")) ||
                     text.contains(QLatin1String(" powered:")));
    }

    const StatusAnswers answers = splitStatusAnswers(text);
    FUZZ_REQUIRE(answers.packageDump.size() + answers.battery.size() + answers.freeSpace.size() <=
                 text.size());
    FUZZ_REQUIRE(text.startsWith(answers.packageDump));
    if (answers.batteryArrived) {
        FUZZ_REQUIRE(answers.freeSpaceArrived);
        FUZZ_REQUIRE(text.contains(QLatin1String("::vormix-status-battery::")));
        FUZZ_REQUIRE(text.contains(QLatin1String("::vormix-status-space::")));
        FUZZ_REQUIRE(text.endsWith(answers.freeSpace));
    } else {
        FUZZ_REQUIRE(answers.battery.isEmpty() && answers.freeSpace.isEmpty());
    }
    return 0;
}
