#include "adbservertrouble.h"

#include <QRegularExpression>

AdbFolderTrouble adbFolderTrouble(const QString& adbErrors)
{
    // The path is quoted by adb and may hold blanks; the cause runs to the end of the line.
    static const QRegularExpression pattern(
        QStringLiteral("Cannot mkdir '([^'\\n]+)': ([^\\r\\n]*)"));
    const QRegularExpressionMatch match = pattern.match(adbErrors);
    AdbFolderTrouble trouble;
    if (match.hasMatch()) {
        trouble.folder = match.captured(1);
        trouble.cause = match.captured(2).trimmed();
        trouble.words = match.captured(0).trimmed();
    }
    return trouble;
}
