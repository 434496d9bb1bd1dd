#include "CVormixOculusQuest.h"
#include "hidpi.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    skipUnusedGlIntegration();
    enableHighDpiScaling(argc, argv);
    QApplication app(argc, argv);
    forgetScreenFactors();
    // adb and the viewer package are found relative to the executable's folder; when it cannot
    // be entered, the dialog says so and runs no adb.
    enterProgramFolder();

    CVormixOculusQuest dialog;
    dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
    dialog.show();
    return app.exec();
}
