#pragma once

#include <QProcess>

// A child of the program's own that must not outlive it: the kernel kills it when the program
// ends, however it ends (Close calls exit at once; a crash runs nothing).
class TiedChildProcess : public QProcess
{
public:
    using QProcess::QProcess;

    void startTied(const QString& program, const QStringList& arguments);

protected:
    void setupChildProcess() override;

private:
    qint64 parentId = 0;
};
