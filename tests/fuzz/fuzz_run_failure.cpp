// How an install or removal ended, from any mix of start, crash, exit code and output: the run
// counts as a success exactly when nothing went wrong, nothing was written as an error, and the
// headset's "Success" stands on a line of its own.

#include "adbresult.h"
#include "adbwords.h"
#include "fuzzcheck.h"

#include <QString>
#include <algorithm>
#include <cstring>

// Input layout: flags (bit 0 started, bit 1 crashed), a 32-bit little-endian exit code, the
// length of the error stream, the error stream, then the output stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6) {
        return 0;
    }
    AdbRunResult run;
    run.started = (data[0] & 1) != 0;
    run.crashed = (data[0] & 2) != 0;
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        code |= static_cast<uint32_t>(data[1 + i]) << (8 * i);
    }
    std::memcpy(&run.exitCode, &code, sizeof run.exitCode);
    const size_t errorLength = std::min<size_t>(data[5], size - 6);
    run.standardError = fuzzBytes(data + 6, errorLength);
    run.standardOutput = fuzzBytes(data + 6 + errorLength, size - 6 - errorLength);

    // The error stream as text: decoded up to its first NUL (a lone BOM decodes to nothing).
    const int nul = run.standardError.indexOf('\0');
    const bool errorTextEmpty =
        QString::fromUtf8(run.standardError.left(nul < 0 ? run.standardError.size() : nul))
            .isEmpty();
    bool answered = false;
    for (const QByteArray& line : run.standardOutput.split('\n')) {
        answered = answered || QByteArray(line).replace("\r", "") == "Success";
    }
    const bool succeeded =
        errorTextEmpty && run.started && !run.crashed && run.exitCode == 0 && answered;

    const QString failure = runFailureText(run);
    FUZZ_REQUIRE(failure.isEmpty() == succeeded);
    // Both streams are read as adb text, which ends before any NUL.
    FUZZ_REQUIRE(!failure.contains(QChar(0)));
    return 0;
}
