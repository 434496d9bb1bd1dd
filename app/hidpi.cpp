#include "hidpi.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QtMath>
#include <vector>

namespace {

const char screenFactorsVariable[] = "QT_SCREEN_SCALE_FACTORS";
bool screenFactorsSetHere = false;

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

// Each screen's logical dpi, as the window system reports it before any scaling, in the
// toolkit's order of screens. A toolkit of its own: the scale is fixed when the real one starts.
QStringList screenFactors(int argc, char** argv)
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
    QStringList factors;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Without scaling yet, the available area is in the screen's own pixels.
        factors << QString::number(
            scaleThatFits(screen->logicalDotsPerInch(), screen->availableGeometry().height()));
    }
    return factors;
}

} // namespace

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
        const QStringList factors = screenFactors(argc, argv);
        // The toolkit ignores a list of 1s, and rounds a 96-108 dpi screen to 1 by itself.
        if (factors.count(QStringLiteral("1")) != factors.size()) {
            qputenv(screenFactorsVariable, factors.join(QLatin1Char(';')).toLatin1());
            screenFactorsSetHere = true;
            // Fonts at the same scale as the rest; a screen that comes later gets its dpi's
            // own factor, not one rounded to a whole.
            QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
                Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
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
