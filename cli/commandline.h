#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for. Read by parseCommandLine alone, so that every combination of
// options has one answer a table can test, and no parser ends the program with its own code.
struct CommandLine
{
    enum class Command
    {
        None,
        Status,
        Install,
        Uninstall,
        Help,
        Version,
    };

    Command command = Command::None;
    // The headsets to work on, each once, in the order given; empty: the one ready headset, as
    // the window chooses, or with all every ready headset.
    QStringList serials;
    bool all = false;
    // Answers the removal question with yes.
    bool yes = false;
    bool json = false;
    // Set when the arguments cannot be run; the sentence for the error stream.
    QString error;

    bool isUsable() const { return error.isEmpty(); }
};

// arguments: what follows the program's name.
CommandLine parseCommandLine(const QStringList& arguments);

// Any argument makes the run a command line: without one the program opens its window.
bool wantsCommandLine(int argc);
