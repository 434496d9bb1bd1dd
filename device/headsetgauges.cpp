/*
 * Asks a headset several questions in one shell command, cuts the combined answer back into its
 * parts, and turns a battery dump into a percentage and a power state. The marker lines tie the
 * two halves together: the question has them echoed between its commands, and the splitter looks
 * for them in that same order, so a change to one side needs the same change to the other. The
 * battery part of a split answer and the answer to the battery question alone are both text for
 * the battery reader. No state is kept between calls.
 */
#include "headsetgauges.h"

#include "adbcommands.h"
#include "adbtext.h"

namespace {

// Lines no answer of dumpsys or df prints.
const char batteryMarker[] = "::vormix-status-battery::";
const char spaceMarker[] = "::vormix-status-space::";
const char systemMarker[] = "::vormix-status-system::";
const char pathMarker[] = "::vormix-status-path::";
const char storageMarker[] = "::vormix-status-storage::";

// A small non-negative integer, digits only: anything else is not a figure.
std::optional<int> smallNumber(const QStringRef& text)
{
    const QStringRef digits = text.trimmed();
    // Six digits at most keep toInt() and the later percentage sum inside an int: 999999 * 100 is
    // 99999900. "-5", "85%" and an empty value all give nullopt.
    if (digits.isEmpty() || digits.size() > 6) {
        return std::nullopt;
    }
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    return digits.toInt();
}

} // namespace

// Gathers the fields first and judges them after the loop, so the order of the lines in the block
// does not matter; of a repeated field the last one counts. What cannot be read leaves the
// reading's initial value in place.
BatteryReading readBattery(const QString& dumpsys)
{
    BatteryReading reading;
    if (isPastAnswerLimit(dumpsys)) {
        return reading;
    }
    // Only the first block: later Android versions add blocks of their own after it.
    std::optional<int> level;
    std::optional<int> scale;
    std::optional<int> status;
    bool anyPowered = false;
    bool powerLines = false;
    bool inBlock = false;
    for (const QStringRef& line : dumpsys.splitRef(QLatin1Char('\n'))) {
        // Must come before the first-column test: an empty line does not start with a blank and
        // would otherwise end the block.
        if (line.trimmed().isEmpty()) {
            continue;
        }
        if (!line.startsWith(QLatin1Char(' '))) {
            if (inBlock) {
                break;
            }
            inBlock = line.trimmed() == QLatin1String("Current Battery Service state:");
            continue;
        }
        if (!inBlock) {
            continue;
        }
        const QStringRef field = line.trimmed();
        const int colon = field.indexOf(QLatin1Char(':'));
        if (colon <= 0) {
            continue;
        }
        const QStringRef name = field.left(colon);
        const QStringRef value = field.mid(colon + 1).trimmed();
        if (name == QLatin1String("level")) {
            level = smallNumber(value);
        } else if (name == QLatin1String("scale")) {
            scale = smallNumber(value);
        } else if (name == QLatin1String("status")) {
            status = smallNumber(value);
        } else if (name.endsWith(QLatin1String(" powered"))) {
            // One source that reads true is enough. A value that is neither true nor false does
            // not count as a power line at all, which matters when the status is judged below.
            if (value == QLatin1String("true")) {
                anyPowered = true;
                powerLines = true;
            } else if (value == QLatin1String("false")) {
                powerLines = true;
            }
        }
    }
    // A level is a share of the scale (100 on every headset seen, but not promised).
    if (level && (!scale || *scale > 0) && *level <= scale.value_or(100)) {
        // A scale that is missing or unreadable counts as 100; a zero scale was refused above, so
        // the division holds. Adding half the scale rounds to the nearest percent: level 2 of 3
        // gives (200 + 1) / 3 = 67, where plain division would give 66.
        const int of = scale.value_or(100);
        reading.percent = (*level * 100 + of / 2) / of;
    }
    // Android's status codes: 2 charging, 3 discharging, 4 not charging, 5 full. A known code goes
    // before the power lines, so a headset that is plugged in but reports 4 is still OnBattery.
    if (status == 2) {
        reading.power = BatteryReading::Power::Charging;
    } else if (status == 5) {
        // A full battery with every power line false is running unplugged. Without any power line
        // there is nothing to contradict the status, and Full stands.
        reading.power = anyPowered || !powerLines ? BatteryReading::Power::Full
                                                  : BatteryReading::Power::OnBattery;
    } else if (status == 3 || status == 4) {
        reading.power = BatteryReading::Power::OnBattery;
    } else if (powerLines) {
        // "unknown" (1) or no status: the power lines tell whether it takes a charge.
        reading.power =
            anyPowered ? BatteryReading::Power::Charging : BatteryReading::Power::OnBattery;
    }
    return reading;
}

// The separator is ";" and not "&&", so a question that fails does not keep the later ones, or
// their markers, from running. Each marker is echoed just before the answer it introduces.
QStringList statusQuestionArguments(const QString& serial, const QString& packageName)
{
    // adb joins the words with blanks; the headset's shell runs the three in turn.
    const QString separator = QStringLiteral(";");
    const QString echo = QStringLiteral("echo");
    return AdbCommand::onHeadset(serial, {QStringLiteral("shell"),
                                          QStringLiteral("dumpsys"),
                                          QStringLiteral("package"),
                                          packageName,
                                          separator,
                                          echo,
                                          QLatin1String(batteryMarker),
                                          separator,
                                          QStringLiteral("dumpsys"),
                                          QStringLiteral("battery"),
                                          separator,
                                          echo,
                                          QLatin1String(spaceMarker),
                                          separator,
                                          QStringLiteral("df"),
                                          QStringLiteral("-k"),
                                          QStringLiteral("/data"),
                                          separator,
                                          echo,
                                          QLatin1String(systemMarker),
                                          separator,
                                          QStringLiteral("getprop"),
                                          QStringLiteral("ro.build.version.sdk"),
                                          separator,
                                          echo,
                                          QLatin1String(pathMarker),
                                          separator,
                                          QStringLiteral("pm"),
                                          QStringLiteral("path"),
                                          packageName,
                                          separator,
                                          echo,
                                          QLatin1String(storageMarker),
                                          separator,
                                          echo,
                                          QStringLiteral("$EXTERNAL_STORAGE")});
}

// This answer carries no markers, so it is read as it comes; splitStatusAnswers() would take all
// of it for the package's dump.
QStringList batteryQuestionArguments(const QString& serial)
{
    return AdbCommand::onHeadset(
        serial, {QStringLiteral("shell"), QStringLiteral("dumpsys"), QStringLiteral("battery")});
}

// Cuts from front to back and stops at the first marker that is missing, leaving the later parts
// unset. The flags tell a part that came back empty from one that never came.
StatusAnswers splitStatusAnswers(const QString& answer)
{
    StatusAnswers answers;
    if (isPastAnswerLimit(answer)) {
        return answers;
    }
    // A marker counts only as a whole line, and each only once after the one before it.
    auto findLine = [&answer](const char* marker, int from) {
        const QString needle = QLatin1String(marker);
        // A marker found inside a longer line is passed over and the search goes on one character
        // later.
        for (int at = answer.indexOf(needle, from); at >= 0; at = answer.indexOf(needle, at + 1)) {
            const bool lineStart = at == 0 || answer.at(at - 1) == QLatin1Char('\n');
            const int end = at + needle.size();
            const bool lineEnd = end == answer.size() || answer.at(end) == QLatin1Char('\n') ||
                                 answer.at(end) == QLatin1Char('\r');
            if (lineStart && lineEnd) {
                return at;
            }
        }
        return -1;
    };
    auto lineAfter = [&answer](int at) {
        // Skips the rest of the marker's line, a carriage return included. A marker that ends the
        // text gives the text's size, so the part after it is empty.
        const int newline = answer.indexOf(QLatin1Char('\n'), at);
        return newline < 0 ? answer.size() : newline + 1;
    };
    const int battery = findLine(batteryMarker, 0);
    if (battery < 0) {
        // A shell that ran the first question alone: its answer is still the package's.
        answers.packageDump = answer;
        return answers;
    }
    answers.packageDump = answer.left(battery);
    const int batteryStart = lineAfter(battery);
    const int space = findLine(spaceMarker, batteryStart);
    if (space < 0) {
        // The battery's answer may be cut short; it is not read unless the next marker came.
        return answers;
    }
    answers.batteryArrived = true;
    answers.battery = answer.mid(batteryStart, space - batteryStart);
    const int spaceStart = lineAfter(space);
    const int system = findLine(systemMarker, spaceStart);
    // Unlike the battery's answer, this one is taken even without its closing marker: a length of
    // -1 makes mid() run to the end of the text.
    answers.freeSpace = answer.mid(spaceStart, system < 0 ? -1 : system - spaceStart);
    answers.freeSpaceArrived = true;
    if (system < 0) {
        return answers;
    }
    // The last three only as a whole: each is the flows' to read, and one cut short is none.
    const int systemStart = lineAfter(system);
    const int path = findLine(pathMarker, systemStart);
    // The -1 is passed on, so the single test of storage below covers a missing path marker as
    // well.
    const int pathStart = path < 0 ? -1 : lineAfter(path);
    const int storage = path < 0 ? -1 : findLine(storageMarker, pathStart);
    if (storage < 0) {
        return answers;
    }
    answers.systemLevel = answer.mid(systemStart, path - systemStart);
    answers.viewerPath = answer.mid(pathStart, storage - pathStart);
    // No marker follows the last answer, so it is the whole rest of the text, line break included.
    answers.storageRoot = answer.mid(lineAfter(storage));
    answers.allArrived = true;
    return answers;
}
