// Sits at a delivered folder's libexec/adb during the benchmark: runs the real adb with the same
// arguments and standard streams, and appends one line per run to $BENCH_ADB_TIMINGS:
// start and end (CLOCK_MONOTONIC, ns), exit status, then the arguments, all tab-separated.
// No Qt and no buffering, so that it adds as little as it can to each run.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Tabs and line breaks in an argument would break the line format.
void appendEscaped(std::string& line, const char* text)
{
    for (const char* c = text; *c; ++c) {
        switch (*c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        default:
            line += *c;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int64_t start = nowNs();
    std::vector<char*> args(argv, argv + argc);
    args[0] = const_cast<char*>(REAL_ADB);
    args.push_back(nullptr);

    pid_t child = 0;
    const int spawnError = posix_spawn(&child, REAL_ADB, nullptr, nullptr, args.data(), environ);
    int status = 0;
    if (spawnError == 0) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    const int64_t end = nowNs();

    if (const char* log = std::getenv("BENCH_ADB_TIMINGS")) {
        std::string line = std::to_string(start) + '\t' + std::to_string(end) + '\t';
        line += spawnError != 0     ? "spawn-failed"
                : WIFEXITED(status) ? std::to_string(WEXITSTATUS(status))
                                    : "signal-" + std::to_string(WTERMSIG(status));
        for (int i = 1; i < argc; ++i) {
            line += '\t';
            appendEscaped(line, argv[i]);
        }
        line += '\n';
        // One write with O_APPEND keeps lines whole.
        const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const ssize_t written = write(fd, line.data(), line.size());
            (void)written;
            close(fd);
        }
    }

    if (spawnError != 0) {
        return 127;
    }
    if (WIFSIGNALED(status)) {
        // Ends the same way adb did, so the caller sees the same crash.
        std::signal(WTERMSIG(status), SIG_DFL);
        std::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
