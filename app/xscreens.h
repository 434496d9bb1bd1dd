#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// One screen as the toolkit lists it before any scaling: its name, its logical dpi and the height
// of its available area in its own pixels.
struct ScreenReading
{
    QString name;
    qreal logicalDpi = 96;
    int availableHeight = 0;
};

// The screens read straight from the X server, in the toolkit's order and with the values its X
// backend would give, without an application object. Nothing where the toolkit would not use X
// with these arguments and this environment, or might read the screens in a way this does not
// follow (another platform, another display, no RandR 1.3, a forced font dpi, an X screen
// without millimetres): the caller asks the toolkit then.
std::optional<std::vector<ScreenReading>> readScreensFromX(int argc, char** argv);

// The dpi of X's resource database ("Xft.dpi:\t" lines, a fraction rounded), or 0 where it sets
// none, as the toolkit reads it.
int xftDpi(const QByteArray& resources);

// QT_SCREEN_SCALE_FACTORS for these screens at these factors: each screen by its name where the
// names tell them apart, else in order, a screen named as an earlier one at that one's factor
// (the toolkit keeps one factor for each name); empty where every factor is then 1, which the
// toolkit ignores.
QByteArray screenFactorsSetting(const std::vector<ScreenReading>& screens,
                                const std::vector<qreal>& factors);
