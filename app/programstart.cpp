#include "programstart.h"

#include "CVormixOculusQuest.h"
#include "alreadyrunning.h"
#include "hidpi.h"
#include "singleinstance.h"
#include "startup.h"

#include <QApplication>
#include <QFile>

void prepareProgramProcess(int argc, char** argv)
{
    skipUnusedGlIntegration();
    enableHighDpiScaling(argc, argv);
}

void programProcessPrepared()
{
    forgetScreenFactors();
}

int runProgram(int& argc, char** argv, StartWatcher* watcher, const QString& programFile)
{
    StartWatcher nobody;
    StartWatcher& told = watcher ? *watcher : nobody;
    prepareProgramProcess(argc, argv);
    QApplication app(argc, argv);
    programProcessPrepared();
    told.applicationMade();
    // adb and the viewer package are found relative to the executable's folder; when it cannot
    // be entered, the dialog says so and runs no adb.
    if (programFile.isEmpty()) {
        enterProgramFolder();
    } else {
        enterFolderOf(programFile, QFile::encodeName(programFile).constData());
    }

    // One copy per user: a second start brings the first forward instead.
    SingleInstance instance;
    const SingleInstance::Claim claim = instance.claim();
    if (claim != SingleInstance::Claim::First) {
        return endSecondStart(claim, instance.other());
    }

    // Given to the constructor: set on the finished window, the flag would polish every widget's
    // style sheet once more.
    CVormixOculusQuest dialog(nullptr, Qt::WindowStaysOnTopHint);
    for (const QString& line : instance.notes()) {
        dialog.appendStartNote(line);
    }
    told.dialogMade(dialog);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &dialog, [&dialog] {
        dialog.showNormal();
        dialog.raise();
        dialog.activateWindow();
    });
    dialog.show();
    told.dialogShown(dialog);
    return app.exec();
}
