// The package manifest's binary XML in any shape: never a read outside the input, a value only
// from a document read whole, and nothing after the document's own size counts.

#include "apkmanifest.h"
#include "fuzzcheck.h"

namespace {

bool same(const ApkManifest& a, const ApkManifest& b)
{
    return a.read == b.read && a.packageName == b.packageName && a.versionCode == b.versionCode &&
           a.versionName == b.versionName && a.minSdk == b.minSdk &&
           a.minSdkCodename == b.minSdkCodename;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzzBytes(data, size);
    const ApkManifest m = readManifestXml(input);

    FUZZ_REQUIRE(m.read == ApkManifest::Read::Ok ||
                 m.read == ApkManifest::Read::ManifestUnreadable);
    if (m.read == ApkManifest::Read::Ok) {
        FUZZ_REQUIRE(!m.packageName.isEmpty());
        FUZZ_REQUIRE(!(m.minSdk && !m.minSdkCodename.isEmpty()));
        FUZZ_REQUIRE(!m.minSdk || *m.minSdk >= 0);
    } else {
        FUZZ_REQUIRE(m.packageName.isEmpty() && !m.versionCode && m.versionName.isEmpty() &&
                     !m.minSdk && m.minSdkCodename.isEmpty());
    }

    // Bytes past the size the header gives change nothing.
    if (size >= 8) {
        const uint32_t declared = static_cast<uint32_t>(data[4]) | (uint32_t{data[5]} << 8) |
                                  (uint32_t{data[6]} << 16) | (uint32_t{data[7]} << 24);
        if (declared <= size) {
            FUZZ_REQUIRE(same(m, readManifestXml(input + QByteArray("\x03\x00\x08\x00", 4))));
        }
    }
    return 0;
}
