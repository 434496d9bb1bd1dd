#include "shellparse.h"

#include <cstring>

namespace sim {

namespace {

bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9');
}

bool isOneCharParameter(char c)
{
    return c == '?' || (c >= '0' && c <= '9');
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

class Parser
{
public:
    explicit Parser(const std::string& line) : s_(line) {}

    ParsedLine run()
    {
        ParsedLine result;
        while (i_ < s_.size() && error_.empty()) {
            step();
        }
        if (error_.empty()) {
            endWord();
            if (!command_.words.empty()) {
                commands_.push_back(command_);
            } else if (command_.connector != Connector::Always) {
                error_ = "syntax error: unexpected end of file";
            }
        }
        if (error_.empty()) {
            result.commands = std::move(commands_);
        } else {
            result.error = error_;
        }
        return result;
    }

private:
    void step()
    {
        const char c = s_[i_];
        if (isBlank(c)) {
            endWord();
            ++i_;
        } else if (c == '\n') {
            // A line break ends a command, but a list operator may continue on the next line.
            endWord();
            ++i_;
            if (!command_.words.empty()) {
                commands_.push_back(command_);
                command_ = ParsedCommand{};
            }
        } else if (c == ';') {
            if (s_.compare(i_, 2, ";;") == 0) {
                error_ = "syntax error: ';;' unexpected";
                return;
            }
            endCommand(Connector::Always, ";");
            ++i_;
        } else if (c == '&' || c == '|') {
            if (i_ + 1 < s_.size() && s_[i_ + 1] == c) {
                endCommand(c == '&' ? Connector::IfSuccess : Connector::IfFailure,
                           c == '&' ? "&&" : "||");
                i_ += 2;
            } else {
                error_ = std::string("syntax error: '") + c + "' is not supported";
            }
        } else if (c == '<' || c == '>' || c == '(' || c == ')') {
            error_ = std::string("syntax error: '") + c + "' is not supported";
        } else if (c == '`') {
            error_ = "syntax error: command substitution is not supported";
        } else if (c == '#' && !inWord_) {
            while (i_ < s_.size() && s_[i_] != '\n') {
                ++i_;
            }
        } else if (c == '\\') {
            if (i_ + 1 >= s_.size()) {
                append('\\', true);
                ++i_;
            } else if (s_[i_ + 1] == '\n') {
                i_ += 2;
            } else {
                append(s_[i_ + 1], true);
                i_ += 2;
            }
        } else if (c == '\'') {
            const size_t close = s_.find('\'', i_ + 1);
            if (close == std::string::npos) {
                error_ = "syntax error: unterminated quoted string";
                return;
            }
            openQuoted();
            word_.back().text.append(s_, i_ + 1, close - i_ - 1);
            i_ = close + 1;
        } else if (c == '"') {
            doubleQuoted();
        } else if (c == '$') {
            dollar(false);
        } else {
            append(c, false);
            ++i_;
        }
    }

    void doubleQuoted()
    {
        ++i_;
        openQuoted();
        while (i_ < s_.size() && s_[i_] != '"' && error_.empty()) {
            const char c = s_[i_];
            if (c == '\\' && i_ + 1 < s_.size() && std::strchr("$`\"\\\n", s_[i_ + 1]) != nullptr) {
                if (s_[i_ + 1] != '\n') {
                    append(s_[i_ + 1], true);
                }
                i_ += 2;
            } else if (c == '$') {
                dollar(true);
            } else if (c == '`') {
                error_ = "syntax error: command substitution is not supported";
            } else {
                append(c, true);
                ++i_;
            }
        }
        if (!error_.empty()) {
            return;
        }
        if (i_ >= s_.size()) {
            error_ = "syntax error: unterminated quoted string";
            return;
        }
        ++i_;
    }

    void dollar(bool quoted)
    {
        const size_t next = i_ + 1;
        if (next >= s_.size()) {
            append('$', quoted);
            ++i_;
            return;
        }
        const char c = s_[next];
        if (c == '(') {
            error_ = "syntax error: command substitution is not supported";
        } else if (c == '{') {
            const size_t close = s_.find('}', next + 1);
            if (close == std::string::npos) {
                error_ = "syntax error: missing '}'";
                return;
            }
            const std::string name = s_.substr(next + 1, close - next - 1);
            const bool oneChar = name.size() == 1 && isOneCharParameter(name[0]);
            bool valid = !name.empty() && isNameStart(name[0]);
            for (const char n : name) {
                valid = valid && isNameChar(n);
            }
            if (!valid && !oneChar) {
                error_ = "${" + name + "}: bad substitution";
                return;
            }
            variable(name, quoted);
            i_ = close + 1;
        } else if (isNameStart(c)) {
            size_t end = next;
            while (end < s_.size() && isNameChar(s_[end])) {
                ++end;
            }
            variable(s_.substr(next, end - next), quoted);
            i_ = end;
        } else if (isOneCharParameter(c)) {
            variable(std::string(1, c), quoted);
            i_ = next + 1;
        } else {
            append('$', quoted);
            ++i_;
        }
    }

    void variable(const std::string& name, bool quoted)
    {
        word_.push_back(WordPart{WordPart::Kind::Variable, name, quoted});
        inWord_ = true;
    }

    void append(char c, bool quoted)
    {
        if (word_.empty() || word_.back().kind != WordPart::Kind::Literal ||
            word_.back().quoted != quoted) {
            word_.push_back(WordPart{WordPart::Kind::Literal, std::string(), quoted});
        }
        word_.back().text.push_back(c);
        inWord_ = true;
    }

    // A quoted part, even an empty one, makes a word that survives expansion.
    void openQuoted()
    {
        if (word_.empty() || word_.back().kind != WordPart::Kind::Literal || !word_.back().quoted) {
            word_.push_back(WordPart{WordPart::Kind::Literal, std::string(), true});
        }
        inWord_ = true;
    }

    void endWord()
    {
        if (inWord_) {
            command_.words.push_back(std::move(word_));
            word_.clear();
            inWord_ = false;
        }
    }

    void endCommand(Connector next, const char* op)
    {
        endWord();
        if (command_.words.empty()) {
            error_ = std::string("syntax error: '") + op + "' unexpected";
            return;
        }
        commands_.push_back(std::move(command_));
        command_ = ParsedCommand{};
        command_.connector = next;
    }

    const std::string& s_;
    size_t i_ = 0;
    std::string error_;
    std::vector<ParsedCommand> commands_;
    ParsedCommand command_;
    Word word_;
    bool inWord_ = false;
};

} // namespace

ParsedLine parseShellLine(const std::string& line)
{
    return Parser(line).run();
}

std::vector<std::string> expandWords(const std::vector<Word>& words,
                                     const std::map<std::string, std::string>& variables)
{
    std::vector<std::string> fields;
    for (const Word& word : words) {
        std::string current;
        bool present = false; // the field exists even if it is empty
        for (const WordPart& part : word) {
            if (part.kind == WordPart::Kind::Literal) {
                current += part.text;
                present = true;
                continue;
            }
            const auto found = variables.find(part.text);
            const std::string value = found == variables.end() ? std::string() : found->second;
            if (part.quoted) {
                current += value;
                present = true;
                continue;
            }
            for (const char c : value) {
                if (c == ' ' || c == '\t' || c == '\n') {
                    if (present) {
                        fields.push_back(current);
                        current.clear();
                        present = false;
                    }
                } else {
                    current.push_back(c);
                    present = true;
                }
            }
        }
        if (present) {
            fields.push_back(current);
        }
    }
    return fields;
}

} // namespace sim
