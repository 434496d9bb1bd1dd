#include "commandoutput.h"

#include "outsidetext.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

CommandOutput::CommandOutput(int out, int err, bool shown)
    : outFd(out), errFd(err), progressShown(shown)
{
}

// The log's direction marks keep its lines in order on screen; on a terminal or in a script's
// JSON they are only bytes in the way of a search.
QByteArray CommandOutput::plain(const QString& text)
{
    return withoutInvisibleMarks(text).toUtf8();
}

void CommandOutput::out(const QString& line)
{
    clearProgress();
    writeAll(outFd, plain(line) + '\n');
}

void CommandOutput::err(const QString& line)
{
    clearProgress();
    writeAll(errFd, plain(line) + '\n');
}

void CommandOutput::outBytes(const QByteArray& bytes)
{
    clearProgress();
    writeAll(outFd, plain(QString::fromUtf8(bytes)));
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
    writeAll(errFd, "\r" + plain(row) + "\x1b[K");
    progressDrawn = true;
}

void CommandOutput::clearProgress()
{
    if (progressDrawn) {
        writeAll(errFd, "\r\x1b[K");
        progressDrawn = false;
    }
}

void writeAll(int fd, const QByteArray& bytes)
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
