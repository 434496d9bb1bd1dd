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

QString adbFolderStatusDetail(const AdbFolderTrouble& trouble)
{
    return QStringLiteral("adb cannot write its folder %1 (%2)").arg(trouble.folder, trouble.cause);
}

QString adbFolderClickLine(const AdbFolderTrouble& trouble)
{
    return QStringLiteral("Error: adb cannot write its folder %1: \"%2\". Make that folder "
                          "writable, or start the program with HOME set to a folder you can "
                          "write.")
        .arg(trouble.folder, trouble.words);
}
