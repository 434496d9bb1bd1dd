#pragma once

#include "xscreens.h"

#include <QPixmap>
#include <QString>
#include <vector>

// The window's scale for a screen of that logical dpi: quarter steps of 96 dpi, to the nearest
// (1.25 at 120, 1.5 at 144, 2 at 192), and never below 1, so that a 96-100 dpi screen stays 1x.
qreal scaleForDpi(qreal dpi);

// The window's height at 1x with the log down to its fewest lines, on X at 96 dpi (about 513 px,
// as 770 at 1.5), rounded up a little.
constexpr int fewestWindowHeight = 515;

// scaleForDpi, stepped down by quarters (never below 1) while the window at its fewest lines
// would still be higher than the screen's available height, in the screen's own pixels.
qreal scaleThatFits(qreal dpi, int availableHeight);

// The screens as a toolkit of its own lists them before any scaling; it is made and destroyed
// here, so it costs a connection to the window system and the loading of its platform.
std::vector<ScreenReading> readScreensFromToolkit(int argc, char** argv);

// Turns the toolkit's high-DPI scaling and high-DPI pixmaps on, each screen at scaleThatFits of
// its logical dpi and available height, read from X where the toolkit will use X and else from a
// toolkit of its own; where every screen is then at 1 although one's dpi asks for more, the
// toolkit reads every screen at 96 dpi. Called before the application object exists. A scaling
// setting of the user's own (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS,
// QT_SCALE_FACTOR_ROUNDING_POLICY, or QT_ENABLE_HIGHDPI_SCALING=0 / QT_AUTO_SCREEN_SCALE_FACTOR=0)
// is left to the toolkit as given.
void enableHighDpiScaling(int argc, char** argv);

// Takes the screen factors (and the dpi) back out of the environment once the application object
// has read them, so that adb and the help pages' browser do not inherit them.
void forgetScreenFactors();

// The image to load for a screen of the given device pixel ratio: "name@2x.png" beside
// "name.png" when the ratio is above 1 and that file exists, else the path itself.
QString imagePathForRatio(const QString& path, qreal ratio);

// The image at the resolution of that ratio, sized in the window's own pixels.
QPixmap loadPixmapForRatio(const QString& path, qreal ratio);
