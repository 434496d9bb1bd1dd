#include "headsetfacts.h"

#include "adbtext.h"

#include <QVector>
#include <algorithm>

namespace {

// The lines as views into the text: a package block may have a million lines, and a copy of
// each costs more than reading it.
QVector<QStringRef> lineRefsOf(const QString& text)
{
    QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    for (QStringRef& line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    return lines;
}

// "User 0: ...", as the regular expression "^User \\d+:" would find it.
bool isUserLine(const QStringRef& field)
{
    if (!field.startsWith(QLatin1String("User "))) {
        return false;
    }
    const int at = asciiDigitsEnd(field, 5);
    return at > 5 && at < field.size() && field.at(at) == QLatin1Char(':');
}

template <typename Text> int indentOf(const Text& line)
{
    int n = 0;
    while (n < line.size() && line[n] == QLatin1Char(' ')) {
        ++n;
    }
    return n;
}

// Split at runs of ASCII white space, by hand: a regular expression per line costs far more on an
// answer of a million lines.
void wordsOf(const QStringRef& line, QVector<QStringRef>& words)
{
    words.resize(0); // keeps the room for the next line
    int start = -1;
    for (int i = 0; i <= line.size(); ++i) {
        const char16_t c = i < line.size() ? line[i].unicode() : u' ';
        const bool blank = c == u' ' || (c >= u'\t' && c <= u'\r');
        if (blank && start >= 0) {
            words.append(line.mid(start, i - start));
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
}

// The word that ends at or before `end`, which moves to its start; none when only blanks are left.
std::optional<QStringRef> wordBefore(const QStringRef& line, int& end)
{
    auto blank = [&line](int i) {
        const char16_t c = line.at(i).unicode();
        return c == u' ' || (c >= u'\t' && c <= u'\r');
    };
    while (end > 0 && blank(end - 1)) {
        --end;
    }
    if (end == 0) {
        return std::nullopt;
    }
    const int last = end;
    while (end > 0 && !blank(end - 1)) {
        --end;
    }
    return line.mid(end, last - end);
}

bool holds(const QVector<QStringRef>& words, const char* word)
{
    return std::any_of(words.begin(), words.end(),
                       [word](const QStringRef& w) { return w == QLatin1String(word); });
}

template <typename Text> bool allDigits(const Text& text)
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

// A time stamp is short and printable; anything else is not a time the package manager wrote.
QString plainStamp(const QStringRef& value)
{
    constexpr int longestStamp = 40;
    if (value.size() > longestStamp) {
        return QString();
    }
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) {
            return QString();
        }
    }
    return value.toString();
}

} // namespace

InstalledVersion readInstalledVersion(const QString& dumpsys, const QString& packageName)
{
    InstalledVersion result;
    if (packageName.isEmpty() || isPastAnswerLimit(dumpsys)) {
        return result;
    }
    const QVector<QStringRef> lines = lineRefsOf(dumpsys);
    const QString blockStart = QStringLiteral("Package [") + packageName + QStringLiteral("] (");
    const QString notFound = QStringLiteral("Unable to find package: ") + packageName;
    bool inPackages = false;
    bool knowsNoSuchPackage = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QStringRef& line = lines[i];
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
            const QStringRef field = lines[i].trimmed();
            if (field.startsWith(QLatin1String("versionCode="))) {
                QStringRef code = field.mid(12);
                const int blank = code.indexOf(QLatin1Char(' '));
                if (blank >= 0) {
                    code = code.left(blank);
                }
                bool ok = false;
                const qint64 value = code.toLongLong(&ok);
                result.versionCode = ok ? std::optional<qint64>(value) : std::nullopt;
            } else if (field.startsWith(QLatin1String("versionName="))) {
                const QString name = lines[i].mid(indentOf(lines[i]) + 12).toString();
                // The package manager prints a missing name as "null".
                result.versionName = name == QLatin1String("null") ? QString() : name;
            } else if (field.startsWith(QLatin1String("lastUpdateTime="))) {
                result.lastUpdateTime = plainStamp(field.mid(15));
            } else if (isUserLine(field)) {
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
    if (isPastAnswerLimit(getprop)) {
        return std::nullopt;
    }
    const QString level = getprop.trimmed();
    if (!allDigits(level) || level.size() > 4) {
        return std::nullopt;
    }
    const int value = level.toInt();
    return value > 0 ? std::optional<int>(value) : std::nullopt;
}

std::optional<qint64> readAvailableBytes(const QString& df)
{
    if (isPastAnswerLimit(df)) {
        return std::nullopt;
    }
    const QVector<QStringRef> lines = lineRefsOf(df);
    QVector<QStringRef> words;
    int header = -1;
    for (int i = 0; i < lines.size() && header < 0; ++i) {
        wordsOf(lines[i], words);
        // Only 1K-blocks: toolbox's df before toybox printed rounded sizes such as "9.8G".
        if (holds(words, "Filesystem") && holds(words, "1K-blocks") && holds(words, "Available")) {
            header = i;
        }
    }
    if (header < 0) {
        return std::nullopt;
    }
    // Rows read from the right: "... Available Use% Mounted-on". A long device name may stand on
    // a line of its own, so a row is any line with a percentage in it. The only row counts, or
    // of several the last one mounted on "/data".
    int rows = 0;
    QStringRef onlyRow;
    std::optional<QStringRef> dataRow;
    for (int i = header + 1; i < lines.size(); ++i) {
        // Word by word from the right, so that a long line is read once.
        const QStringRef& line = lines[i];
        QStringRef right; // the word after the one in hand
        int wordsRight = 0;
        for (int end = line.size();;) {
            const std::optional<QStringRef> word = wordBefore(line, end);
            if (!word) {
                break;
            }
            if (wordsRight > 0 && word->endsWith(QLatin1Char('%')) && allDigits(word->chopped(1))) {
                if (const std::optional<QStringRef> available = wordBefore(line, end)) {
                    ++rows;
                    onlyRow = *available;
                    if (wordsRight == 1 && right == QLatin1String("/data")) {
                        dataRow = *available;
                    }
                }
                break;
            }
            right = *word;
            ++wordsRight;
        }
    }
    const std::optional<QStringRef> chosen = rows == 1  ? std::optional<QStringRef>(onlyRow)
                                             : rows > 1 ? dataRow
                                                        : std::nullopt;
    // KiB, kept well below what a qint64 of bytes holds.
    if (!chosen || !allDigits(*chosen) || chosen->size() > 15) {
        return std::nullopt;
    }
    return chosen->toLongLong() * 1024;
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

QString readBaseApkPath(const QString& pmPath)
{
    if (isPastAnswerLimit(pmPath)) {
        return QString();
    }
    QString found;
    for (const QStringRef& line : lineRefsOf(pmPath)) {
        const QStringRef path = line.trimmed();
        if (path.startsWith(QLatin1String("package:")) &&
            path.endsWith(QLatin1String("/base.apk"))) {
            if (!found.isEmpty()) {
                return QString();
            }
            found = path.mid(8).toString();
        }
    }
    return found;
}

QString readSha256(const QString& sha256sum)
{
    if (isPastAnswerLimit(sha256sum)) {
        return QString();
    }
    const QStringRef digest = sha256sum.leftRef(65).trimmed().left(64);
    const int after = digest.position() + 64;
    const bool hex = digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](QChar c) {
                         return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                                (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
                     });
    // The digest stands alone before the file's name.
    const bool ends = hex && (sha256sum.size() == after || sha256sum.at(after).isSpace());
    return ends ? digest.toString() : QString();
}
