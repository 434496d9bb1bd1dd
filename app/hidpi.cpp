#include "hidpi.h"

#include <QCoreApplication>
#include <QFile>

void enableHighDpiScaling()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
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
