#include "hidpi.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QtMath>
#include <algorithm>
#include <optional>
#include <vector>

namespace {

const char screenFactorsVariable[] = "QT_SCREEN_SCALE_FACTORS";
bool screenFactorsSetHere = false;
const char fontDpiVariable[] = "QT_FONT_DPI";
bool fontDpiSetHere = false;

bool userChoseScaling()
{
    for (const char* name :
         {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_SCALE_FACTOR_ROUNDING_POLICY",
          "QT_ENABLE_HIGHDPI_SCALING", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_DEVICE_PIXEL_RATIO"}) {
        if (qEnvironmentVariableIsSet(name)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<ScreenReading> readScreensFromToolkit(int argc, char** argv)
{
    // The toolkit takes its own options out of argv; the real application must still see them.
    std::vector<QByteArray> copies(argv, argv + argc);
    std::vector<char*> arguments;
    for (QByteArray& copy : copies) {
        arguments.push_back(copy.data());
    }
    arguments.push_back(nullptr);
    int count = argc;
    QGuiApplication probe(count, arguments.data());
    std::vector<ScreenReading> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Without scaling yet, the available area is in the screen's own pixels.
        screens.push_back(
            {screen->name(), screen->logicalDotsPerInch(), screen->availableGeometry().height()});
    }
    return screens;
}

qreal scaleForDpi(qreal dpi)
{
    return qMax(1.0, qRound(dpi / 96.0 * 4.0) / 4.0);
}

qreal scaleThatFits(qreal dpi, int availableHeight)
{
    qreal scale = scaleForDpi(dpi);
    while (scale > 1.0 && scale * fewestWindowHeight > availableHeight) {
        scale -= 0.25;
    }
    return scale;
}

void enableHighDpiScaling(int argc, char** argv)
{
    if (!userChoseScaling()) {
        // Straight from X where the toolkit would read X, else from a toolkit of its own.
        const std::optional<std::vector<ScreenReading>> fromX = readScreensFromX(argc, argv);
        const std::vector<ScreenReading> screens =
            fromX ? *fromX : readScreensFromToolkit(argc, argv);
        std::vector<qreal> factors;
        for (const ScreenReading& screen : screens) {
            factors.push_back(scaleThatFits(screen.logicalDpi, screen.availableHeight));
        }
        // The toolkit rounds a 96-108 dpi screen to 1 by itself.
        const QByteArray setting = screenFactorsSetting(screens, factors);
        if (!setting.isEmpty()) {
            qputenv(screenFactorsVariable, setting);
            screenFactorsSetHere = true;
            // Fonts at the same scale as the rest; a screen that comes later gets its dpi's
            // own factor, not one rounded to a whole.
            QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
                Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
        } else if (!qEnvironmentVariableIsSet(fontDpiVariable) &&
                   std::any_of(screens.begin(), screens.end(), [](const ScreenReading& screen) {
                       return scaleForDpi(screen.logicalDpi) > 1.0;
                   })) {
            // Every screen at 1, one of them too low for more: the toolkit ignores factors of 1
            // and would scale that screen by its dpi, so it reads every screen at 96 instead.
            qputenv(fontDpiVariable, "96");
            fontDpiSetHere = true;
        }
    }
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

void forgetScreenFactors()
{
    if (screenFactorsSetHere) {
        qunsetenv(screenFactorsVariable);
        screenFactorsSetHere = false;
    }
    if (fontDpiSetHere) {
        qunsetenv(fontDpiVariable);
        fontDpiSetHere = false;
    }
}

QString imagePathForRatio(const QString& path, qreal ratio)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (ratio <= 1.0 || dot <= path.lastIndexOf(QLatin1Char('/'))) {
        return path;
    }
    const QString doubled = path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
    return QFile::exists(doubled) ? doubled : path;
}

QPixmap loadPixmapForRatio(const QString& path, qreal ratio)
{
    const QString chosen = imagePathForRatio(path, ratio);
    QPixmap pixmap(chosen);
    pixmap.setDevicePixelRatio(chosen == path ? 1.0 : 2.0);
    return pixmap;
}
