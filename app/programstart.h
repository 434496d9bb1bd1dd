#pragma once

#include <QString>

class CVormixOculusQuest;

// Told of each of the start-up's steps as it is done: the program needs none, the benchmark
// stamps each.
class StartWatcher
{
public:
    virtual ~StartWatcher() = default;
    virtual void applicationMade() {}
    virtual void dialogMade(CVormixOculusQuest& dialog) { (void)dialog; }
    virtual void dialogShown(CVormixOculusQuest& dialog) { (void)dialog; }
};

// What has to happen before the application object exists: no GL integration, high-DPI scaling;
// and what follows right after it was made.
void prepareProgramProcess(int argc, char** argv);
void programProcessPrepared();

// The program from its first step to the end of its event loop, and its exit code. The folder
// entered is that of programFile, which must be the running program or a copy of it; by default
// the running executable.
int runProgram(int& argc, char** argv, StartWatcher* watcher = nullptr,
               const QString& programFile = QString());
