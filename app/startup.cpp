#include "startup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>
#include <sys/stat.h>

namespace {

bool folderUnusable = false;
QString root;

} // namespace

void skipUnusedGlIntegration()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
    }
}

bool enterFolderOf(const QString& programPath, const char* realProgram)
{
    const QFileInfo program(programPath);
    // Before the working folder changes, which a relative path is read against.
    const QString folder = program.absolutePath();
    const QByteArray here = "./" + QFile::encodeName(program.fileName());
    struct stat running
    {
    };
    struct stat found
    {
    };
    // Entering a folder of that name is not enough: it has to hold this very program.
    folderUnusable = programPath.isEmpty() || !QDir::setCurrent(program.path()) ||
                     ::stat(realProgram, &running) != 0 || ::stat(here.constData(), &found) != 0 ||
                     running.st_dev != found.st_dev || running.st_ino != found.st_ino;
    root = QDir::cleanPath(folder + QStringLiteral("/.."));
    return !folderUnusable;
}

bool enterProgramFolder()
{
    return enterFolderOf(QCoreApplication::applicationFilePath());
}

bool programFolderUnusable()
{
    return folderUnusable;
}

QString programRoot()
{
    return root;
}
