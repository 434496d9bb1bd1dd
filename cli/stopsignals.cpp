/*
 * Carries signals from the handler to Qt's event loop through a pipe. The constructor opens the
 * pipe and its notifier before it installs the handler; the destructor resets the signals before
 * it closes the pipe, so that the handler does not write to a closed descriptor.
 */
#include "stopsignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int pipeFds[2] = {-1, -1};
constexpr int watched[] = {SIGINT, SIGTERM};

extern "C" void onStopSignal(int signalNumber)
{
    // The handler may interrupt code that is about to read errno.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a stop to tell.
    (void)!::write(pipeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent)
{
    // A second object finds the pipe open and watches nothing; its destructor then leaves the
    // first one's pipe alone.
    if (pipeFds[0] >= 0 || ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::readPipe);
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : watched) {
        ::sigaction(number, &action, nullptr);
    }
}

StopSignals::~StopSignals()
{
    if (!notifier) {
        return;
    }
    for (int number : watched) {
        ::signal(number, SIG_DFL);
    }
    delete notifier;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void StopSignals::readPipe()
{
    unsigned char byte = 0;
    // The pipe is non-blocking, so read fails once it is empty and the loop ends.
    while (::read(pipeFds[0], &byte, 1) == 1) {
        emit stopRequested(int(byte));
    }
}
