#include "windowwords.h"

QString startingLine()
{
    // Named as the window is, with the version a person reports.
    return QStringLiteral("Starting Vormix Oculus Quest %1").arg(QLatin1String(VORMIX_VERSION));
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

QString copyReportText()
{
    return QStringLiteral("Copy report");
}

QString reportCopiedLine()
{
    return QStringLiteral(
        "A report for support is on the clipboard: the versions, the headset, this "
        "log and what adb said, with the headset's serial shortened.");
}

QString notAnsweredText(const QString& what, qint64 seconds)
{
    return QStringLiteral("%1 adb has not answered for %2 s").arg(what).arg(seconds);
}

QString notAnsweredMeaning()
{
    return QStringLiteral("adb's server may still be starting, or the headset may be asking you, "
                          "inside it, to allow USB debugging. The step ends by itself within 30 s "
                          "and says what happened.");
}
