#include "programstart.h"

#include "CVormixOculusQuest.h"
#include "hidpi.h"
#include "startup.h"

#include <QApplication>
#include <QFile>

void prepareProgramProcess()
{
    skipUnusedGlIntegration();
    enableHighDpiScaling();
}

int runProgram(int& argc, char** argv, StartWatcher* watcher, const QString& programFile)
{
    StartWatcher nobody;
    StartWatcher& told = watcher ? *watcher : nobody;
    prepareProgramProcess();
    QApplication app(argc, argv);
    told.applicationMade();
    // adb and the viewer package are found relative to the executable's folder; when it cannot
    // be entered, the dialog says so and runs no adb.
    if (programFile.isEmpty()) {
        enterProgramFolder();
    } else {
        enterFolderOf(programFile, QFile::encodeName(programFile).constData());
    }

    CVormixOculusQuest dialog;
    told.dialogMade(dialog);
    dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
    dialog.show();
    told.dialogShown(dialog);
    return app.exec();
}
