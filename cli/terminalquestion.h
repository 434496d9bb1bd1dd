#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// A yes/no question on a terminal: the prompt written to one file descriptor, the answer a line
// read from another as it comes, so that the event loop (and with it Ctrl-C) keeps running.
class TerminalQuestion : public QObject
{
    Q_OBJECT

public:
    TerminalQuestion(int inputFd, int outputFd, QObject* parent = nullptr);

    void ask(const QString& prompt);

signals:
    // No unless the line says yes; the end of the input is a no.
    void answered(bool yes);

private:
    void readInput();
    void finish(bool yes);

    int inputFd;
    int outputFd;
    QSocketNotifier* notifier = nullptr;
    QByteArray line;
};

// "y" or "yes" in any case, blanks around allowed; anything else is the default No.
bool readsYes(const QByteArray& line);

bool isTerminal(int fd);
