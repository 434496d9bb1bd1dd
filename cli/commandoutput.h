#pragma once

#include <QByteArray>
#include <QString>

// Writes all of the bytes, as far as the stream takes them; a closed stream ends it.
void writeAll(int fd, const QByteArray& bytes);

// Where a command line run writes: the log's lines on standard output, error lines on standard
// error, and a progress line on standard error that is redrawn in place, only on a terminal.
class CommandOutput
{
public:
    CommandOutput(int outFd, int errFd, bool progressShown);

    void out(const QString& line);
    void err(const QString& line);
    void outBytes(const QByteArray& bytes);
    // Replaces the progress line; nothing when the error stream is no terminal.
    void progress(const QString& text);
    void clearProgress();

private:
    static QByteArray plain(const QString& text);
    int columns() const;

    int outFd;
    int errFd;
    bool progressShown;
    bool progressDrawn = false;
};
