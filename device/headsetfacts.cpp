#include "headsetfacts.h"

#include "adbtext.h"

#include <QRegularExpression>
#include <QVector>

namespace {

int indentOf(const QString& line)
{
    int n = 0;
    while (n < line.size() && line[n] == QLatin1Char(' ')) {
        ++n;
    }
    return n;
}

bool allDigits(const QString& text)
{
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

} // namespace

InstalledVersion readInstalledVersion(const QString& dumpsys, const QString& packageName)
{
    InstalledVersion result;
    if (packageName.isEmpty()) {
        return result;
    }
    const QStringList lines = linesOf(dumpsys);
    const QString blockStart = QStringLiteral("Package [") + packageName + QStringLiteral("] (");
    const QString notFound = QStringLiteral("Unable to find package: ") + packageName;
    bool inPackages = false;
    bool knowsNoSuchPackage = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // Sections start in the first column; "Hidden system packages:" lists the factory copy
        // of an updated system app, which is not what runs.
        if (!line.isEmpty() && indentOf(line) == 0) {
            inPackages = line == QLatin1String("Packages:");
            knowsNoSuchPackage = knowsNoSuchPackage || line == QLatin1String("Dexopt state:") ||
                                 line == QLatin1String("Compiler stats:");
            continue;
        }
        if (line.trimmed() == notFound) {
            knowsNoSuchPackage = true;
        }
        if (!inPackages || !line.trimmed().startsWith(blockStart)) {
            continue;
        }
        const int depth = indentOf(line);
        result.state = InstalledVersion::State::Installed;
        int users = 0;
        int usersWithout = 0;
        for (++i; i < lines.size() && (lines[i].isEmpty() || indentOf(lines[i]) > depth); ++i) {
            const QString field = lines[i].trimmed();
            if (field.startsWith(QLatin1String("versionCode="))) {
                const QString code = field.mid(12).section(QLatin1Char(' '), 0, 0);
                bool ok = false;
                const qint64 value = code.toLongLong(&ok);
                result.versionCode = ok ? std::optional<qint64>(value) : std::nullopt;
            } else if (field.startsWith(QLatin1String("versionName="))) {
                const QString name = lines[i].mid(indentOf(lines[i]) + 12);
                // The package manager prints a missing name as "null".
                result.versionName = name == QLatin1String("null") ? QString() : name;
            } else if (QRegularExpression(QStringLiteral("^User \\d+:")).match(field).hasMatch()) {
                ++users;
                if (field.contains(QLatin1String(" installed=false"))) {
                    ++usersWithout;
                }
            }
        }
        // Known to the package manager but removed for every user: nothing to start.
        if (users > 0 && users == usersWithout) {
            return {InstalledVersion::State::NotInstalled, std::nullopt, QString()};
        }
        return result;
    }
    if (knowsNoSuchPackage) {
        result.state = InstalledVersion::State::NotInstalled;
    }
    return result;
}

std::optional<int> readSdkLevel(const QString& getprop)
{
    const QString level = getprop.trimmed();
    if (!allDigits(level) || level.size() > 4) {
        return std::nullopt;
    }
    const int value = level.toInt();
    return value > 0 ? std::optional<int>(value) : std::nullopt;
}

std::optional<qint64> readAvailableBytes(const QString& df)
{
    const QStringList lines = linesOf(df);
    const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QRegularExpression percent(QStringLiteral("^\\d+%$"));
    int header = -1;
    for (int i = 0; i < lines.size() && header < 0; ++i) {
        const QStringList words = lines[i].split(blanks, Qt::SkipEmptyParts);
        // Only 1K-blocks: toolbox's df before toybox printed rounded sizes such as "9.8G".
        if (words.contains(QLatin1String("Filesystem")) &&
            words.contains(QLatin1String("1K-blocks")) &&
            words.contains(QLatin1String("Available"))) {
            header = i;
        }
    }
    if (header < 0) {
        return std::nullopt;
    }
    // Rows read from the right: "... Available Use% Mounted-on". A long device name may stand on
    // a line of its own, so a row is any line with a percentage in it.
    struct Row
    {
        QString available;
        QString mountPoint;
    };
    QVector<Row> rows;
    for (int i = header + 1; i < lines.size(); ++i) {
        const QStringList words = lines[i].split(blanks, Qt::SkipEmptyParts);
        for (int k = words.size() - 2; k >= 1; --k) {
            if (percent.match(words[k]).hasMatch()) {
                rows.append({words[k - 1], words.mid(k + 1).join(QLatin1Char(' '))});
                break;
            }
        }
    }
    const Row* chosen = rows.size() == 1 ? &rows[0] : nullptr;
    for (const Row& row : rows) {
        if (rows.size() > 1 && row.mountPoint == QLatin1String("/data")) {
            chosen = &row;
        }
    }
    // KiB, kept well below what a qint64 of bytes holds.
    if (!chosen || !allDigits(chosen->available) || chosen->available.size() > 15) {
        return std::nullopt;
    }
    return chosen->available.toLongLong() * 1024;
}

VersionOrder compareVersionCodes(std::optional<qint64> installed, std::optional<qint64> shipped)
{
    if (!installed || !shipped) {
        return VersionOrder::Unknown;
    }
    if (*installed < *shipped) {
        return VersionOrder::Older;
    }
    return *installed == *shipped ? VersionOrder::Same : VersionOrder::Newer;
}
