#include "CVormixOculusQuest.h"
#include "alreadyrunning.h"
#include "hidpi.h"
#include "singleinstance.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    skipUnusedGlIntegration();
    enableHighDpiScaling();
    QApplication app(argc, argv);
    // adb and the viewer package are found relative to the executable's folder; when it cannot
    // be entered, the dialog says so and runs no adb.
    enterProgramFolder();

    CSingleInstance instance;
    switch (instance.claim()) {
    case CSingleInstance::Claim::OtherRaised:
        return 0;
    case CSingleInstance::Claim::OtherSilent:
        return showAlreadyRunning(instance.otherProcessId());
    case CSingleInstance::Claim::First:
        break;
    }

    CVormixOculusQuest dialog;
    dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
    QObject::connect(&instance, &CSingleInstance::raiseRequested, &dialog, [&dialog] {
        dialog.showNormal();
        dialog.raise();
        dialog.activateWindow();
    });
    dialog.show();
    return app.exec();
}
