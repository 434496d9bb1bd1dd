// "pm list packages" output of any shape: the viewer counts as installed only when a line names it
// exactly.

#include "adbtext.h"
#include "fuzzcheck.h"
#include "viewerpackage.h"

#include <QString>

namespace {

bool referenceListsViewer(const QString& listing)
{
    const QString wanted = QStringLiteral("package:com.Vormix.VormixViewer");
    QString line;
    for (int i = 0; i <= listing.size(); ++i) {
        if (i == listing.size() || listing.at(i) == QLatin1Char('\n')) {
            if (line == wanted) {
                return true;
            }
            line.clear();
        } else if (listing.at(i) != QLatin1Char('\r')) {
            line.append(listing.at(i));
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Decoded whole, NULs included, so that the function meets more than adb's runner hands it.
    const QString listing = QString::fromUtf8(fuzzBytes(data, size));
    FUZZ_REQUIRE(listsViewerPackage(listing) == referenceListsViewer(listing));
    return 0;
}
