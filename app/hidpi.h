#pragma once

#include <QPixmap>
#include <QString>

// Turns the toolkit's high-DPI scaling and high-DPI pixmaps on. Called before the application
// object exists; a user's QT_ENABLE_HIGHDPI_SCALING=0 or QT_AUTO_SCREEN_SCALE_FACTOR=0 still
// turns the scaling off, as the toolkit lets those veto it.
void enableHighDpiScaling();

// The image to load for a screen of the given device pixel ratio: "name@2x.png" beside
// "name.png" when the ratio is above 1 and that file exists, else the path itself.
QString imagePathForRatio(const QString& path, qreal ratio);

// The image at the resolution of that ratio, sized in the window's own pixels.
QPixmap loadPixmapForRatio(const QString& path, qreal ratio);
