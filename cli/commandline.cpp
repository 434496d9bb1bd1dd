#include "commandline.h"

#include "commandwords.h"

namespace {

CommandLine::Command commandNamed(const QString& word)
{
    if (word == QLatin1String("status")) {
        return CommandLine::Command::Status;
    }
    if (word == QLatin1String("install")) {
        return CommandLine::Command::Install;
    }
    if (word == QLatin1String("uninstall")) {
        return CommandLine::Command::Uninstall;
    }
    return CommandLine::Command::None;
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    bool help = false;
    bool version = false;
    QString commandWord;
    const auto fail = [&line](const QString& error) {
        line.command = CommandLine::Command::None;
        line.error = error;
        return line;
    };
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments.at(i);
        QString serial;
        bool isSerial = false;
        if (word == QLatin1String("--serial") || word == QLatin1String("-s")) {
            if (i + 1 >= arguments.size() || arguments.at(i + 1).startsWith('-')) {
                return fail(serialMissingError(word));
            }
            serial = arguments.at(++i);
            isSerial = true;
        } else if (word.startsWith(QLatin1String("--serial="))) {
            serial = word.mid(int(qstrlen("--serial=")));
            isSerial = true;
        }
        if (isSerial) {
            if (serial.isEmpty()) {
                return fail(serialMissingError(QStringLiteral("--serial")));
            }
            if (!line.serials.contains(serial)) {
                line.serials.append(serial);
            }
        } else if (word == QLatin1String("--all")) {
            line.all = true;
        } else if (word == QLatin1String("--yes")) {
            line.yes = true;
        } else if (word == QLatin1String("--json")) {
            line.json = true;
        } else if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
            help = true;
        } else if (word == QLatin1String("--version")) {
            version = true;
        } else if (word.startsWith('-') && word.size() > 1) {
            return fail(unknownOptionError(word));
        } else if (commandNamed(word) == CommandLine::Command::None) {
            return fail(unknownCommandError(word));
        } else if (!commandWord.isEmpty()) {
            return fail(twoCommandsError(commandWord, word));
        } else {
            commandWord = word;
            line.command = commandNamed(word);
        }
    }
    if (line.all && !line.serials.isEmpty()) {
        return fail(allWithSerialError());
    }
    // Asked for help, a person gets it whatever else the line holds.
    if (help) {
        line.command = CommandLine::Command::Help;
        return line;
    }
    if (version) {
        line.command = CommandLine::Command::Version;
        return line;
    }
    if (line.command == CommandLine::Command::None) {
        return fail(noCommandError());
    }
    return line;
}

bool wantsCommandLine(int argc)
{
    return argc > 1;
}
