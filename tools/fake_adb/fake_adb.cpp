// A scripted stand-in for the adb client, for tests.
//
// It reads its plan from "adb-plan" in its own folder and appends every run to "adb-journal"
// there (one line per run, the arguments separated by TABs, with \\, \t, \n and \r escaped), and
// its process id to "adb-pids"; "adb-events" holds a line "start" and, as it exits, a line "end",
// each followed by a TAB and the run's journal line, so that a test can tell which runs
// overlapped. The plan is a list of rules:
//
//   run devices            a rule for runs whose first arguments are these words ("*" is any one)
//   out=List of devices attached\n0123\tdevice\n\n
//   err=text               written to standard error
//   delay=1500             milliseconds to wait after writing out and err
//   late_out=text          written to standard output after the delay
//   exit=1                 exit code
//   crash=1                end by SIGSEGV instead of exiting
//   shell_gone=1           the headset's shell went away before a "; echo WORD" at the end
//   times=1                the rule serves this many runs, later runs fall to the next rule
//   wait_for_file=NAME     after writing out and err, wait until NAME appears in the fake's folder
//   then_wait_for_file=NAME  after late_out, wait again until NAME appears (a tracking that
//                          tells a change and goes on)
//   unstartable_after=1    after this run, take away the execute bit of the fake itself
//   slow_read=N            after writing out and err, read the file named by the last argument
//                          at N bytes a second, holding it open as adb install does
//
// Values and words understand \n \r \t \s (a blank) \0 \\ and \xHH. The first rule that matches
// serves the run. A run that no rule matches writes nothing and exits 0, except an install or a
// removal ("install" or "uninstall" first, or after "-s SERIAL"), which answers as adb does when
// the headset has finished it: "Performing Streamed Install" and "Success" for an install,
// "Success" for a removal, and "version", which answers as adb 29's client does. A run that
// ends in "; echo WORD" and exits 0 also writes WORD, as the headset's shell would.
//
// A shell run whose one word joins several commands with "; " and ends each with
// "echo vormix-part-end-N $?" is answered command by command, as the headset's shell would: each
// by the rule its words (split at blanks) match, out, err, delay and times as for a run, its exit
// code as "$?", and the marker echoed. The journal holds the one run.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Rule
{
    std::vector<std::string> words;
    std::string out;
    std::string err;
    std::string lateOut;
    long delayMs = 0;
    int exitCode = 0;
    bool crash = false;
    bool shellGone = false;
    long times = -1;
    bool unstartableAfter = false;
    std::string waitForFile;
    std::string thenWaitForFile;
    long slowReadRate = 0;
};

std::string unescape(const std::string& text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            result += text[i];
            continue;
        }
        const char c = text[++i];
        switch (c) {
        case 'n':
            result += '\n';
            break;
        case 'r':
            result += '\r';
            break;
        case 't':
            result += '\t';
            break;
        case 's':
            result += ' ';
            break;
        case '0':
            result += '\0';
            break;
        case 'x':
            if (i + 2 < text.size()) {
                result += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            }
            break;
        default:
            result += c;
            break;
        }
    }
    return result;
}

std::string escapeForJournal(const std::string& word)
{
    std::string result;
    for (const char c : word) {
        switch (c) {
        case '\\':
            result += "\\\\";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        default:
            result += c;
            break;
        }
    }
    return result;
}

std::vector<std::string> splitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream stream(line);
    std::string word;
    while (stream >> word) {
        words.push_back(unescape(word));
    }
    return words;
}

std::vector<Rule> readPlan(const std::string& path)
{
    std::vector<Rule> rules;
    std::ifstream plan(path);
    std::string line;
    while (std::getline(plan, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line.rfind("run", 0) == 0 && (line.size() == 3 || line[3] == ' ')) {
            Rule rule;
            rule.words = splitWords(line.substr(3));
            rules.push_back(rule);
            continue;
        }
        const size_t equals = line.find('=');
        if (rules.empty() || equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = unescape(line.substr(equals + 1));
        Rule& rule = rules.back();
        if (key == "out")
            rule.out = value;
        else if (key == "err")
            rule.err = value;
        else if (key == "late_out")
            rule.lateOut = value;
        else if (key == "delay")
            rule.delayMs = std::stol(value);
        else if (key == "exit")
            rule.exitCode = std::stoi(value);
        else if (key == "crash")
            rule.crash = value == "1";
        else if (key == "shell_gone")
            rule.shellGone = value == "1";
        else if (key == "times")
            rule.times = std::stol(value);
        else if (key == "unstartable_after")
            rule.unstartableAfter = value == "1";
        else if (key == "wait_for_file")
            rule.waitForFile = value;
        else if (key == "then_wait_for_file")
            rule.thenWaitForFile = value;
        else if (key == "slow_read")
            rule.slowReadRate = std::stol(value);
    }
    return rules;
}

bool matches(const Rule& rule, const std::vector<std::string>& args)
{
    if (rule.words.size() > args.size()) {
        return false;
    }
    for (size_t i = 0; i < rule.words.size(); ++i) {
        if (rule.words[i] != "*" && rule.words[i] != args[i]) {
            return false;
        }
    }
    return true;
}

void appendLine(const std::string& path, const std::string& line)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) {
        return;
    }
    const std::string withEnd = line + "\n";
    if (write(fd, withEnd.data(), withEnd.size()) < 0) {
        std::perror("fake adb: journal");
    }
    close(fd);
}

void writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        done += static_cast<size_t>(n);
    }
}

std::string ownFolder()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return ".";
    }
    std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

std::string ownPath()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string defaultAnswer(const std::vector<std::string>& args)
{
    const size_t verb = args.size() >= 2 && args[0] == "-s" ? 2 : 0;
    if (verb >= args.size()) {
        return std::string();
    }
    if (args == std::vector<std::string>{"version"}) {
        return "Android Debug Bridge version 1.0.41\nVersion 29.0.6-6198805\n";
    }
    if (args[verb] == "install") {
        return "Performing Streamed Install\nSuccess\n";
    }
    return args[verb] == "uninstall" ? "Success\n" : std::string();
}

// A run that ends in "; echo WORD" gets WORD from the headset's shell once the rest has run.
std::string shellEcho(const std::vector<std::string>& args)
{
    const size_t n = args.size();
    return n >= 3 && args[n - 3] == ";" && args[n - 2] == "echo" ? args[n - 1] + "\n"
                                                                 : std::string();
}

std::vector<std::string> splitAt(const std::string& text, const std::string& separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos;
         start = at + separator.size()) {
        pieces.push_back(text.substr(start, at - start));
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// The runs that one call of the fake stands for: itself, or each command of a joint question.
std::vector<std::vector<std::string>> callsOf(const std::vector<std::string>& args)
{
    const size_t shell = args.size() >= 2 && args[0] == "-s" ? 2 : 0;
    if (args.size() != shell + 2 || args[shell] != "shell" ||
        args.back().find("; echo vormix-part-end-") == std::string::npos) {
        return {args};
    }
    std::vector<std::vector<std::string>> calls;
    for (const std::string& command : splitAt(args.back(), "; ")) {
        std::vector<std::string> call(args.begin(), args.begin() + static_cast<long>(shell) + 1);
        for (const std::string& word : splitAt(command, " ")) {
            call.push_back(word);
        }
        calls.push_back(call);
    }
    return calls;
}

// A rule's words as blanks split them, for a joint question's commands.
std::vector<std::string> splitWords(const std::vector<std::string>& words)
{
    std::vector<std::string> split;
    for (const std::string& word : words) {
        for (const std::string& piece : splitAt(word, " ")) {
            split.push_back(piece);
        }
    }
    return split;
}

// Tells the run's end in the events as main returns.
struct EndEvent
{
    std::string path;
    std::string line;
    ~EndEvent() { appendLine(path, "end\t" + line); }
};

} // namespace

// Until the test makes the file, bounded, so that a failed test leaves no fake behind for long.
static void waitForFile(const std::string& folder, const std::string& name)
{
    if (name.empty()) {
        return;
    }
    const std::string path = folder + "/" + name;
    for (int i = 0; i < 6000 && access(path.c_str(), F_OK) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int main(int argc, char* argv[])
{
    const std::string folder = ownFolder();
    const std::vector<std::string> args(argv + 1, argv + argc);

    std::string journalLine;
    for (size_t i = 0; i < args.size(); ++i) {
        journalLine += (i ? "\t" : "") + escapeForJournal(args[i]);
    }

    // The lock keeps the count of served runs right when runs overlap.
    const int lock = open((folder + "/adb-plan").c_str(), O_RDONLY);
    if (lock >= 0) {
        flock(lock, LOCK_EX);
    }
    appendLine(folder + "/adb-journal", journalLine);
    appendLine(folder + "/adb-pids", std::to_string(getpid()));
    appendLine(folder + "/adb-events", "start\t" + journalLine);
    const EndEvent endEvent{folder + "/adb-events", journalLine};

    const std::vector<Rule> rules = readPlan(folder + "/adb-plan");
    // How often each rule has served so far, kept beside the plan.
    std::vector<long> served(rules.size(), 0);
    {
        std::ifstream counts(folder + "/adb-served");
        for (long& count : served) {
            if (!(counts >> count)) {
                break;
            }
        }
    }
    const std::vector<std::vector<std::string>> calls = callsOf(args);
    const bool joint = calls.size() > 1;
    std::vector<const Rule*> chosenFor(calls.size(), nullptr);
    for (size_t c = 0; c < calls.size(); ++c) {
        const std::vector<std::string>& call = calls[c];
        if (joint && call.size() == 6 && call[3] == "echo" && call[5] == "$?") {
            continue; // a part's end marker, echoed below
        }
        for (size_t i = 0; i < rules.size(); ++i) {
            Rule split = rules[i];
            split.words = joint ? splitWords(rules[i].words) : rules[i].words;
            if (matches(split, call) && (rules[i].times < 0 || served[i] < rules[i].times)) {
                chosenFor[c] = &rules[i];
                ++served[i];
                break;
            }
        }
    }
    const Rule* chosen = chosenFor.front();
    {
        std::ofstream counts(folder + "/adb-served", std::ios::trunc);
        for (const long count : served) {
            counts << count << '\n';
        }
    }
    if (lock >= 0) {
        flock(lock, LOCK_UN);
        close(lock);
    }
    if (joint) {
        int status = 0;
        for (size_t c = 0; c < calls.size(); ++c) {
            const std::vector<std::string>& call = calls[c];
            const Rule* rule = chosenFor[c];
            if (!rule && call.size() == 6 && call[3] == "echo" && call[5] == "$?") {
                writeAll(STDOUT_FILENO, call[4] + " " + std::to_string(status) + "\n");
                continue;
            }
            if (!rule) {
                status = 0;
                continue;
            }
            writeAll(STDOUT_FILENO, rule->out);
            writeAll(STDERR_FILENO, rule->err);
            waitForFile(folder, rule->waitForFile);
            if (rule->delayMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(rule->delayMs));
            }
            writeAll(STDOUT_FILENO, rule->lateOut);
            if (rule->crash) {
                std::signal(SIGSEGV, SIG_DFL);
                std::raise(SIGSEGV);
            }
            status = rule->exitCode;
        }
        return 0;
    }
    if (!chosen) {
        writeAll(STDOUT_FILENO, defaultAnswer(args) + shellEcho(args));
        return 0;
    }

    if (chosen->unstartableAfter) {
        chmod(ownPath().c_str(), 0644);
    }
    writeAll(STDOUT_FILENO, chosen->out);
    writeAll(STDERR_FILENO, chosen->err);
    int package = -1;
    if (chosen->slowReadRate > 0 && !args.empty()) {
        package = open(args.back().c_str(), O_RDONLY | O_CLOEXEC);
        // Ten reads a second, each a tenth of the rate.
        const size_t step = static_cast<size_t>(std::max(1L, chosen->slowReadRate / 10));
        std::vector<char> buffer(step);
        while (package >= 0 && read(package, buffer.data(), step) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    waitForFile(folder, chosen->waitForFile);
    if (chosen->delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(chosen->delayMs));
    }
    writeAll(STDOUT_FILENO, chosen->lateOut);
    waitForFile(folder, chosen->thenWaitForFile);
    // A run that failed never reached the shell's echo.
    if (!chosen->crash && !chosen->shellGone && chosen->exitCode == 0) {
        writeAll(STDOUT_FILENO, shellEcho(args));
    }
    if (package >= 0) {
        close(package);
    }
    if (chosen->crash) {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }
    return chosen->exitCode;
}
