#pragma once

#include "childprocess.h"

// A child of the program's own that must not outlive it: the kernel kills it when the program
// ends, however it ends (Close calls exit at once; a crash runs nothing).
class TiedChildProcess : public ChildProcess
{
public:
    using ChildProcess::ChildProcess;

    void startTied(const QString& program, const QStringList& arguments);

protected:
    void setupChildProcess() override;

private:
    qint64 parentId = 0;
};

// The process object for the flows' adb runs. Each run is told before it starts whether it ends
// with the program (the short runs: look-ups, queries, the wake-up) or outlives it (the install's
// or removal's own run, which must finish after Close).
class AdbProcess : public ChildProcess
{
public:
    explicit AdbProcess(QObject* parent = nullptr);

    void setEndsWithProgram(bool ends) { endsWithProgram = ends; }
    bool isEndingWithProgram() const { return endsWithProgram; }

protected:
    void setupChildProcess() override;

private:
    qint64 parentId;
    bool endsWithProgram = true;
};

// Between vfork and exec (async-signal-safe only): the kernel kills the child when the thread that
// started it ends.
void endChildWithParent(qint64 parentId);
