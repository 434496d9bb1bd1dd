#include "commandrun.h"

#include "commandwords.h"
#include "exitstatus.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace {

void writeTo(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int runCommandLine(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    const CommandLine line = parseCommandLine(arguments);
    if (!line.isUsable()) {
        writeTo(stderr, errorLine(program, line.error) + '\n' + usageHint(program) + '\n');
        return ExitStatus::UsageError;
    }
    if (line.command == CommandLine::Command::Help) {
        writeTo(stdout, helpText(program));
        return ExitStatus::Done;
    }
    if (line.command == CommandLine::Command::Version) {
        writeTo(stdout, versionLine() + '\n');
        return ExitStatus::Done;
    }
    QCoreApplication app(argc, argv);
    return ExitStatus::Done;
}
