#include "tiedchildprocess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

void TiedChildProcess::startTied(const QString& program, const QStringList& arguments)
{
    parentId = ::getpid();
    start(program, arguments, QIODevice::ReadOnly);
}

void TiedChildProcess::setupChildProcess()
{
    // Runs in the child between fork and exec; the signal survives exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program may have ended before the line above took effect.
    if (::getppid() != static_cast<pid_t>(parentId)) {
        ::_exit(1);
    }
}
