#include "tiedchildprocess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

void endChildWithParent(qint64 parentId)
{
    // The signal survives exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program may have ended before the line above took effect.
    if (::getppid() != static_cast<pid_t>(parentId)) {
        ::_exit(1);
    }
}

void TiedChildProcess::startTied(const QString& program, const QStringList& arguments)
{
    parentId = ::getpid();
    start(program, arguments, QIODevice::ReadOnly);
}

void TiedChildProcess::setupChildProcess()
{
    endChildWithParent(parentId);
}

AdbProcess::AdbProcess(QObject* parent) : ChildProcess(parent), parentId(::getpid()) {}

void AdbProcess::setupChildProcess()
{
    if (endsWithProgram) {
        endChildWithParent(parentId);
        return;
    }
    // A group of its own: Ctrl-C on the program's terminal reaches the whole foreground group,
    // and the long run must finish as it does after Close.
    ::setpgid(0, 0);
}
