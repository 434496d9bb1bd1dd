// The headset's answers to the install's questions (dumpsys, getprop, df) in any shape: a value
// read is one the text holds, and nothing is guessed from a text that does not say it.

#include "fuzzcheck.h"
#include "headsetfacts.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzBytes(data, size));
    const QString package = QStringLiteral("com.Vormix.VormixViewer");

    const InstalledVersion v = readInstalledVersion(text, package);
    if (v.state == InstalledVersion::State::Installed) {
        FUZZ_REQUIRE(text.contains(QStringLiteral("Package [") + package + QStringLiteral("] (")));
        FUZZ_REQUIRE(text.contains(QLatin1String("Packages:")));
    } else {
        FUZZ_REQUIRE(!v.versionCode && v.versionName.isEmpty());
    }
    if (v.state == InstalledVersion::State::NotInstalled) {
        FUZZ_REQUIRE(text.contains(QStringLiteral("Unable to find package: ") + package) ||
                     text.contains(QLatin1String("Dexopt state:")) ||
                     text.contains(QLatin1String("Compiler stats:")) ||
                     text.contains(QLatin1String(" installed=false")));
    }

    if (const std::optional<int> level = readSdkLevel(text)) {
        FUZZ_REQUIRE(*level > 0 && *level <= 9999);
        FUZZ_REQUIRE(text.trimmed().toInt() == *level);
    }

    if (const std::optional<qint64> bytes = readAvailableBytes(text)) {
        FUZZ_REQUIRE(*bytes >= 0 && *bytes % 1024 == 0);
        FUZZ_REQUIRE(text.contains(QLatin1String("1K-blocks")) && text.contains(QLatin1Char('%')));
        FUZZ_REQUIRE(text.contains(QString::number(*bytes / 1024)));
    }
    return 0;
}
