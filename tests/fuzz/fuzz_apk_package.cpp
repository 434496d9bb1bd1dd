// A package file of any shape, read as the program reads the one beside it: the manifest is read
// whole or not at all, never the file's absence, and in time linear in what the file unpacks to.

#include "apkmanifest.h"
#include "fuzzcheck.h"

#include <QTemporaryFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One file for the whole run, rewritten for each input.
    static QTemporaryFile* const file = [] {
        auto* f = new QTemporaryFile;
        FUZZ_REQUIRE(f->open());
        return f;
    }();
    FUZZ_REQUIRE(file->resize(0) && file->seek(0));
    FUZZ_REQUIRE(file->write(fuzzBytes(data, size)) == static_cast<qint64>(size));
    FUZZ_REQUIRE(file->flush());

    const ApkManifest m = readApkManifest(file->fileName());
    FUZZ_REQUIRE(m.read != ApkManifest::Read::NoFile);
    FUZZ_REQUIRE(size > 0 || m.read == ApkManifest::Read::NotZip);
    if (m.read == ApkManifest::Read::Ok) {
        FUZZ_REQUIRE(!m.packageName.isEmpty());
        FUZZ_REQUIRE(!(m.minSdk && !m.minSdkCodename.isEmpty()));
    } else {
        FUZZ_REQUIRE(m.packageName.isEmpty() && !m.versionCode && m.versionName.isEmpty() &&
                     !m.minSdk && m.minSdkCodename.isEmpty());
    }
    return 0;
}
