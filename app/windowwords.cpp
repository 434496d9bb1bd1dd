#include "windowwords.h"

QString startingLine()
{
    return QStringLiteral("Starting Verado Zovav Odavevi");
}

QString lookingForHeadsetText()
{
    return QStringLiteral("Looking for the headset ...");
}

QString cannotOpenHelpLine(const QString& name, const QString& address)
{
    return QStringLiteral("Cannot open the %1: no web browser answered. Its address: %2")
        .arg(name, address);
}

QString videoName()
{
    return QStringLiteral("installation video");
}

QString guideName()
{
    return QStringLiteral("PDF guide");
}
