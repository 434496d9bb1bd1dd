#include "commandrun.h"
#include "programstart.h"

int main(int argc, char* argv[])
{
    // Decided before any application object exists: a command needs no display.
    if (wantsCommandLine(argc)) {
        return runCommandLine(argc, argv);
    }
    return runProgram(argc, argv);
}
