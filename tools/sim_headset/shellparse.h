#pragma once

#include <map>
#include <string>
#include <vector>

namespace sim {

// One piece of a word: literal text, or a variable to expand when the command runs.
struct WordPart
{
    enum class Kind
    {
        Literal,
        Variable
    };
    Kind kind = Kind::Literal;
    std::string text; // the literal, or the variable's name
    bool quoted = false;
};

using Word = std::vector<WordPart>;

enum class Connector
{
    Always,
    IfSuccess,
    IfFailure
};

struct ParsedCommand
{
    Connector connector = Connector::Always; // how it joins the command before it
    std::vector<Word> words;
};

struct ParsedLine
{
    std::vector<ParsedCommand> commands;
    std::string error; // non-empty: a syntax error, and nothing of the line may run
};

// Parses a command line the way a POSIX shell splits it; operators it does not support
// (pipes, redirections, background jobs, subshells, command substitution) are syntax errors
// so that nothing is ever executed.
ParsedLine parseShellLine(const std::string& line);

// Expands one command's words into fields: variables are substituted, unquoted expansions are
// split on blanks, and words that expand to nothing unquoted disappear.
std::vector<std::string> expandWords(const std::vector<Word>& words,
                                     const std::map<std::string, std::string>& variables);

} // namespace sim
