// The headset's storage root goes unquoted into a shell command line: only plain absolute paths
// without "." or ".." folders may pass, and every clean-up path must stay a plain path under that
// root.

#include "adbtext.h"
#include "fuzzcheck.h"
#include "viewerpackage.h"

#include <QString>
#include <QStringList>

namespace {

const QString serial = QStringLiteral("1WMHH815K10573");

bool isPlainPathCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '/' ||
           u == '.' || u == '_' || u == '-';
}

// Whether a folder of the path is "." or "..", which would lead out of the storage.
bool hasDotFolder(const QString& path)
{
    int start = 0;
    for (int i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path.at(i) == QLatin1Char('/')) {
            const QString folder = path.mid(start, i - start);
            if (folder == QLatin1String(".") || folder == QLatin1String("..")) {
                return true;
            }
            start = i + 1;
        }
    }
    return false;
}

bool referenceAccepts(const QString& root)
{
    // "/" alone would aim the clean-up at the whole headset.
    if (root.isEmpty() || root.at(0) != QLatin1Char('/') || root == QLatin1String("/")) {
        return false;
    }
    for (const QChar c : root) {
        if (!isPlainPathCharacter(c)) {
            return false;
        }
    }
    return !hasDotFolder(root);
}

bool hasShellMetacharacter(const QString& path)
{
    static const QString meta = QStringLiteral(" \t\n\r;$`|&<>()'\"\\*?");
    for (const QChar c : path) {
        if (meta.contains(c)) {
            return true;
        }
    }
    return false;
}

void checkRoot(const QString& root)
{
    const bool accepted = isAcceptedStorageRoot(root);
    FUZZ_REQUIRE(accepted == referenceAccepts(root));
    if (!accepted) {
        return;
    }
    const QStringList arguments = cleanupArguments(serial, root);
    // The five paths between rm's options and the shell's own echo of the marker.
    FUZZ_REQUIRE(arguments.size() == 13);
    FUZZ_REQUIRE(arguments.mid(0, 5) ==
                 QStringList({QStringLiteral("-s"), serial, QStringLiteral("shell"),
                              QStringLiteral("rm"), QStringLiteral("-r")}));
    FUZZ_REQUIRE(arguments.mid(10) == QStringList({QStringLiteral(";"), QStringLiteral("echo"),
                                                   QStringLiteral("cleanup-ended")}));
    const QStringList paths = arguments.mid(5, 5);
    FUZZ_REQUIRE(paths == cleanupPaths(root));
    QStringList distinct = paths;
    FUZZ_REQUIRE(distinct.removeDuplicates() == 0);
    for (const QString& path : paths) {
        FUZZ_REQUIRE(path.startsWith(root));
        // Under the root, not beside it: "/sdcard" must not become "/sdcardX".
        FUZZ_REQUIRE(path.size() > root.size() && path.at(root.size()) == QLatin1Char('/'));
        FUZZ_REQUIRE(!hasShellMetacharacter(path));
        FUZZ_REQUIRE(!hasDotFolder(path));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);

    // The root as the runner reads it: line breaks dropped, then decoded.
    const QByteArray joined = withoutLineBreaks(bytes);
    QByteArray expectedJoined;
    for (const char b : bytes) {
        if (b != '\r' && b != '\n') {
            expectedJoined.append(b);
        }
    }
    FUZZ_REQUIRE(joined == expectedJoined);
    checkRoot(adbBytesToText(joined));

    // As the removal uses the answer: without trailing "/", so that no suffix doubles it.
    const QString normalized = normalizedStorageRoot(adbBytesToText(joined));
    FUZZ_REQUIRE(normalized == QLatin1String("/") || !normalized.endsWith(QLatin1Char('/')));
    checkRoot(normalized);

    // And any text at all, NULs and line breaks included.
    checkRoot(QString::fromUtf8(bytes));
    return 0;
}
