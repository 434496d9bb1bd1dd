#include "commandoutput.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

CommandOutput::CommandOutput(int out, int err, bool shown)
    : outFd(out), errFd(err), progressShown(shown)
{
}

void CommandOutput::out(const QString& line)
{
    outBytes(line.toUtf8() + '\n');
}

void CommandOutput::err(const QString& line)
{
    clearProgress();
    writeAll(errFd, line.toUtf8() + '\n');
}

void CommandOutput::outBytes(const QByteArray& bytes)
{
    clearProgress();
    writeAll(outFd, bytes);
}

void CommandOutput::progress(const QString& text)
{
    if (!progressShown) {
        return;
    }
    // One row: a line longer than the terminal would wrap, and the carriage return would then
    // redraw only its last row.
    const int width = columns() - 1;
    const QString row = width > 0 && text.size() > width ? text.left(width) : text;
    writeAll(errFd, "\r" + row.toUtf8() + "\x1b[K");
    progressDrawn = true;
}

void CommandOutput::clearProgress()
{
    if (progressDrawn) {
        writeAll(errFd, "\r\x1b[K");
        progressDrawn = false;
    }
}

void CommandOutput::writeAll(int fd, const QByteArray& bytes)
{
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        done += int(written);
    }
}

int CommandOutput::columns() const
{
    struct winsize size = {};
    if (::ioctl(errFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return 80;
    }
    return size.ws_col;
}
