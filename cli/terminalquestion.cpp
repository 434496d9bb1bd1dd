/*
 * Asks one question at a time without blocking: ask writes the prompt and watches the input,
 * readInput gathers bytes until a line break or the end, and finish stops watching and reports the
 * answer.
 */
#include "terminalquestion.h"

#include "commandoutput.h"

#include <QSocketNotifier>
#include <cerrno>
#include <unistd.h>

TerminalQuestion::TerminalQuestion(int input, int output, QObject* parent)
    : QObject(parent), inputFd(input), outputFd(output)
{
}

void TerminalQuestion::ask(const QString& prompt)
{
    line.clear();
    writeAll(outputFd, prompt.toUtf8());
    delete notifier;
    notifier = new QSocketNotifier(inputFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminalQuestion::readInput);
}

void TerminalQuestion::readInput()
{
    char buffer[256];
    const ssize_t got = ::read(inputFd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (got <= 0) {
        // The answer's line never came: the prompt's line is ended for what follows.
        writeAll(outputFd, "\n");
        finish(false);
        return;
    }
    // The answer may come in pieces, such as "ye" and then "s\n"; only a whole line is judged.
    line.append(buffer, int(got));
    const int end = line.indexOf('\n');
    if (end >= 0) {
        finish(readsYes(line.left(end)));
    }
}

void TerminalQuestion::finish(bool yes)
{
    notifier->setEnabled(false);
    // This runs inside the notifier's own signal, so it is not deleted at once; clearing the
    // pointer before emitting lets a slot ask again.
    notifier->deleteLater();
    notifier = nullptr;
    emit answered(yes);
}

bool readsYes(const QByteArray& line)
{
    const QByteArray word = line.trimmed().toLower();
    return word == "y" || word == "yes";
}

bool isTerminal(int fd)
{
    return ::isatty(fd) == 1;
}
