#pragma once

#include "commandline.h"

// The program run as a command line: a QCoreApplication, no window and no display. Returns the
// exit status.
int runCommandLine(int argc, char** argv);
