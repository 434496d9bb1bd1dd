// Prints the screens as the program reads them before its application object exists, one line
// each: name, logical dpi, available height, the window's scale; then QT_SCREEN_SCALE_FACTORS.
//
//   screen_readings toolkit [OPTIONS...]   as a toolkit of its own lists them
//   screen_readings x [OPTIONS...]         straight from X; exit code 3 where X is not read
//
//   screen_readings enable [OPTIONS...]    QT_SCREEN_SCALE_FACTORS as the program's start leaves it
//   screen_readings applied [OPTIONS...]   each screen's name and the scale the toolkit then gives
//                                          it, the window's screen first
//
// OPTIONS are the program's own command line after its name.
#include "hidpi.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const char* mode = argc >= 2 ? argv[1] : "";
    if (std::strcmp(mode, "toolkit") != 0 && std::strcmp(mode, "x") != 0 &&
        std::strcmp(mode, "enable") != 0 && std::strcmp(mode, "applied") != 0) {
        std::fprintf(stderr, "usage: screen_readings toolkit|x|enable|applied [OPTIONS...]\n");
        return 2;
    }
    // The program's name, then its options.
    std::vector<char*> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    const int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    if (std::strcmp(mode, "enable") == 0) {
        enableHighDpiScaling(count, arguments.data());
        std::printf("QT_SCREEN_SCALE_FACTORS=%s\n",
                    qEnvironmentVariableIsSet("QT_SCREEN_SCALE_FACTORS")
                        ? qgetenv("QT_SCREEN_SCALE_FACTORS").constData()
                        : "(unset)");
        return 0;
    }
    if (std::strcmp(mode, "applied") == 0) {
        // As the program starts: the factors set, then the application that takes them.
        enableHighDpiScaling(count, arguments.data());
        int applicationCount = count;
        QGuiApplication application(applicationCount, arguments.data());
        // The primary screen is where a new window opens.
        std::vector<const QScreen*> screens{QGuiApplication::primaryScreen()};
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (screen != screens.front()) {
                screens.push_back(screen);
            }
        }
        for (const QScreen* screen : screens) {
            std::printf("%s %s\n", qPrintable(screen->name()),
                        qPrintable(QString::number(screen->devicePixelRatio())));
        }
        return 0;
    }
    std::vector<ScreenReading> screens;
    if (std::strcmp(mode, "toolkit") == 0) {
        screens = readScreensFromToolkit(count, arguments.data());
    } else {
        const std::optional<std::vector<ScreenReading>> fromX =
            readScreensFromX(count, arguments.data());
        if (!fromX) {
            std::printf("not read from X\n");
            return 3;
        }
        screens = *fromX;
    }
    std::vector<qreal> factors;
    for (const ScreenReading& screen : screens) {
        factors.push_back(scaleThatFits(screen.logicalDpi, screen.availableHeight));
        std::printf("%s %s %d %s\n", qPrintable(screen.name),
                    qPrintable(QString::number(screen.logicalDpi, 'g', 17)), screen.availableHeight,
                    qPrintable(QString::number(factors.back())));
    }
    std::printf("QT_SCREEN_SCALE_FACTORS=%s\n", screenFactorsSetting(screens, factors).constData());
    return 0;
}
