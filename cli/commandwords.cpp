/*
 * Holds the wording of the command line: help, usage errors, status lines, removal questions and
 * progress lines. The functions return text, keep no state and write nothing, so the stream and
 * the moment are up to the caller. Lines meant for scripts are tab-separated and put words in
 * place of unknown values, so the number of fields stays the same. The progress texts share their
 * time and size helpers, and step words, so that a line keeps its form while its figures change.
 */
#include "commandwords.h"

#include "flowwords.h"
#include "gaugewords.h"
#include "headsetfacts.h"

namespace {

// Whole seconds, rounded down, as minutes and two-digit seconds: 65900 ms gives 1:05. There are no
// hours, so 3725000 ms gives 62:05.
QString elapsedText(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Both sizes in the unit of the whole: a small package in KiB, so that its share still shows.
QString sizeText(qint64 bytes, qint64 whole)
{
    // The whole decides, not the part, so both numbers of a line have the same unit.
    // transferProgressText() tests the same 1 MiB bound to name the unit; the two must change
    // together.
    const bool small = whole < 1024 * 1024;
    const double unit = small ? 1024.0 : 1024.0 * 1024.0;
    // One decimal: 1572864 bytes of 3145728 give 1.5, and the whole gives 3.0.
    return QString::number(double(bytes) / unit, 'f', 1);
}

} // namespace

// Nothing here is derived from the parser or from the exit status values, so a change to an
// option, command or status has to be made in this text too. Its one placeholder is the program's
// name.
QString helpText(const QString& program)
{
    return QStringLiteral(
               "Usage: %1 [COMMAND] [OPTIONS]\n"
               "Installs the Vormix VR Viewer on Oculus Quest headsets, or removes it.\n"
               "Without a command the window opens.\n"
               "\n"
               "Commands:\n"
               "  status        one line per device adb lists: model, serial, state, and the\n"
               "                viewer's version on it\n"
               "  install       installs the viewer that comes with the program\n"
               "  uninstall     deletes the viewer's data on the headset and removes the viewer\n"
               "\n"
               "Options:\n"
               "  -s, --serial SERIAL  a headset to work on; give it once for each headset.\n"
               "                       Without it, the one ready headset; with several ready,\n"
               "                       name them or give --all\n"
               "      --all            every ready headset, side by side\n"
               "      --yes            answers yes to uninstall's question; without it the\n"
               "                       question is asked on the terminal, and with no terminal\n"
               "                       nothing is removed\n"
               "      --json           one JSON object per line on standard output\n"
               "  -h, --help           this text\n"
               "      --version        the program's version\n"
               "\n"
               "Exit status:\n"
               "  0    done (on every headset), or the status printed\n"
               "  1    the install or uninstall failed on a headset\n"
               "  2    a usage error (several headsets ready and none named), or the question\n"
               "       was not answered yes\n"
               "  3    no ready headset (or not the one named)\n"
               "  4    adb cannot be used (missing, another program's server, no answer), or\n"
               "       another copy of the program is working on the headset\n"
               "  130  interrupted\n"
               "With several headsets: 0 when every one is done; when those that are not all\n"
               "ended alike, that one status; different ends: 1.\n")
        .arg(program);
}

// VORMIX_VERSION has to be a narrow string, as QLatin1String takes it unconverted.
QString versionLine()
{
    return QStringLiteral("Vormix Oculus Quest %1").arg(QLatin1String(VORMIX_VERSION));
}

// Both texts go in with one arg() call, which fills the places in a single pass. With chained
// calls, a "%2" inside the program's name would be taken for the place of the error.
QString errorLine(const QString& program, const QString& error)
{
    return QStringLiteral("%1: %2").arg(program, error);
}

QString usageHint(const QString& program)
{
    return QStringLiteral("Try '%1 --help'.").arg(program);
}

QString unknownOptionError(const QString& option)
{
    return QStringLiteral("unknown option '%1'").arg(option);
}

QString unknownCommandError(const QString& command)
{
    return QStringLiteral("unknown command '%1'; the commands are status, install and uninstall")
        .arg(command);
}

// The words come from the person, so they too go in with one call: a first word of "%2" is shown
// as typed.
QString twoCommandsError(const QString& first, const QString& second)
{
    return QStringLiteral("one command at a time: '%1' and '%2' were given").arg(first, second);
}

QString serialMissingError(const QString& option)
{
    return QStringLiteral("the option %1 needs the headset's serial").arg(option);
}

QString allWithSerialError()
{
    return QStringLiteral("--all is every ready headset: give it or --serial, not both");
}

QString noCommandError()
{
    return QStringLiteral("no command given; the commands are status, install and uninstall");
}

// The wording is plural only, for two ready headsets or more. It ends in a colon, so lines naming
// them are expected after it.
QString severalReadyError(int ready)
{
    return QStringLiteral("%1 headsets are ready; name the ones to work on with --serial (once "
                          "for each), or give --all for every ready one:")
        .arg(ready);
}

// Tells devices that are not headsets apart from headsets that are not ready. Only the second text
// ends in a colon and leads on to further lines.
QString noReadyAmongError(int devices, int headsets)
{
    if (headsets == 0) {
        return QStringLiteral("adb lists %1 devices and none of them is a headset").arg(devices);
    }
    return QStringLiteral("no headset is ready:");
}

// Serial first, then state and model, unlike statusLine(), which begins with the model. An empty
// model gets words, so the last field is never blank.
QString listingLine(const QString& serial, const QString& state, const QString& model)
{
    return QStringLiteral("%1\t%2\t%3")
        .arg(serial, state, model.isEmpty() ? QStringLiteral("unknown model") : model);
}

// Six tab-separated fields: model, serial, state, viewer, battery and free space. viewerKnown also
// governs the two gauges: without the viewer's answer they are printed as unknown, whatever values
// are passed in.
QString statusLine(const QString& model, const QString& serial, const QString& state,
                   bool viewerKnown, const InstalledVersion& viewer, const HeadsetGauges& gauges)
{
    // A field in every line, so that the columns stay where a script cuts them.
    QString battery = viewerKnown ? batteryStatusText(gauges.battery) : QString();
    QString space = viewerKnown ? freeSpaceStatusText(gauges.freeBytes) : QString();
    // An empty text from the gauge helpers means there is no value to show, and is treated like an
    // answer that did not come.
    if (battery.isEmpty()) {
        battery = QStringLiteral("battery unknown");
    }
    if (space.isEmpty()) {
        space = QStringLiteral("free space unknown");
    }
    // Begins as unknown and is replaced only by a definite answer, so a viewer that was not asked
    // for is never reported as not installed.
    QString onIt = QStringLiteral("viewer version unknown");
    if (viewerKnown && viewer.state == InstalledVersion::State::NotInstalled) {
        onIt = QStringLiteral("viewer not installed");
    } else if (viewerKnown && viewer.state == InstalledVersion::State::Installed) {
        // Either the name or the code is enough for a version; with neither, the viewer is still
        // reported as installed.
        const bool versionKnown = !viewer.versionName.isEmpty() || viewer.versionCode;
        onIt = versionKnown ? QStringLiteral("viewer %1")
                                  .arg(versionText(viewer.versionName, viewer.versionCode))
                            : QStringLiteral("viewer installed, version unknown");
    }
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
        .arg(model.isEmpty() ? QStringLiteral("unknown model") : model, serial, state, onIt,
             battery, space);
}

QString noDevicesLine()
{
    return QStringLiteral("adb lists no device.");
}

QString serialNotListedLine(const QString& serial)
{
    return QStringLiteral("adb does not list the device %1.").arg(serial);
}

QString adbNotWorkingStatusLine(const QString& reason)
{
    return QStringLiteral("adb is not working: %1").arg(reason);
}

// Ends in a space and no line break, so the answer is typed on the same row; the capital N marks
// no as the default. The argument may also be a headset's display name, as removalPromptSeveral()
// passes one.
QString removalPrompt(const QString& serial)
{
    return QStringLiteral("Remove the Vormix VR Viewer from the headset %1? This deletes the "
                          "viewer and its saved data, settings and downloaded content on the "
                          "headset. It cannot be undone. [y/N] ")
        .arg(serial);
}

// Written by CommandRun just before it answers no on the person's behalf, so it tells both the
// result and the option that changes it.
QString removalNeedsYesLine()
{
    return QStringLiteral("Nothing was removed: uninstall asks before it deletes the viewer and "
                          "its data, and there is no terminal to ask on. Add --yes to remove it.");
}

// One headset gets the singular question; for more, their number and names are put in the text, so
// the person sees what a single yes covers.
QString removalPromptSeveral(const QStringList& names)
{
    // The others of the run did not hold the viewer, or left.
    if (names.size() == 1) {
        return removalPrompt(names.first());
    }
    QString listed = names.join(QStringLiteral(", "));
    // A, B and C become "A, B and C": mid(0, 2) joins the first two and the last follows the
    // "and". Two names give "A and B". The check also keeps last() from being called on an empty
    // list.
    if (names.size() > 1) {
        listed = QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", ")) +
                 QStringLiteral(" and ") + names.last();
    }
    // The names go in last: with chained calls, a "%2" inside a name inserted earlier would be
    // taken for a place to fill.
    return QStringLiteral("Remove the Vormix VR Viewer from the %1 headsets %2? This deletes the "
                          "viewer and its saved data, settings and downloaded content on each of "
                          "them. It cannot be undone. [y/N] ")
        .arg(names.size())
        .arg(listed);
}

// Expects 1 or more; the caller in CommandRun sees to that with a lower bound.
QString removalQuestionChangedLine(int left)
{
    return left == 1 ? QStringLiteral("A headset left: nothing is removed from it.")
                     : QStringLiteral("%1 headsets left: nothing is removed from them.").arg(left);
}

// The step's words bring their own dots, so 7400 ms of sending reads "Sending the package ...
// 0:07".
QString waitingProgressText(const QString& what, qint64 elapsedMs)
{
    return QStringLiteral("%1 %2").arg(what, elapsedText(elapsedMs));
}

// Used while no figures are known and again in front of them, so the row keeps its beginning when
// the share appears.
QString sendingStepText()
{
    return QStringLiteral("Sending the package ...");
}

QString removingStepText()
{
    return QStringLiteral("Removing the viewer from the headset ...");
}

// Three stages of an install: sending with no figures, sending with a share, and installing once
// all bytes are sent. 1572864 of 3145728 bytes after 12 seconds give "Sending the package ... 50
// %, 1.5 of 3.0 MiB, 0:12".
QString transferProgressText(qint64 sent, qint64 total, qint64 elapsedMs)
{
    // A negative count or a total of zero or less means there is no share to tell; this also keeps
    // the division below from dividing by zero.
    if (sent < 0 || total <= 0) {
        return waitingProgressText(sendingStepText(), elapsedMs);
    }
    if (sent >= total) {
        // All of it is on its way: the headset takes as long as it needs to install it.
        return waitingProgressText(QStringLiteral("Installing on the headset ..."), elapsedMs);
    }
    // Multiplied before dividing, since sent / total in whole numbers would be 0 here. The product
    // is 64-bit; in 32 bits it would overflow from about 20 MiB on. Rounding down keeps the share
    // at 99 or less until everything is sent.
    const int percent = int(qBound<qint64>(0, sent * 100 / total, 100));
    // The bare percent mark is followed by a comma, not a digit, so arg() leaves it as it is.
    return QStringLiteral("%1 %2 %, %3 of %4 %5, %6")
        .arg(sendingStepText())
        .arg(percent)
        .arg(sizeText(sent, total), sizeText(total, total),
             total < 1024 * 1024 ? QStringLiteral("KiB") : QStringLiteral("MiB"),
             elapsedText(elapsedMs));
}

QString interruptedLine()
{
    return QStringLiteral("Interrupted: nothing more is asked of the headset; a run that adb "
                          "began on it may still finish there.");
}

// One row for the whole run. For 4 headsets, with one at 30 of 120 bytes, one fully sent and one
// finished, it reads "4 headsets: 25 %, installing, 1 waiting, 1 finished, 1:05" after 65 seconds.
// The shares carry no names; they stand in the order of the list passed in.
QString severalProgressText(int headsets, const QList<HeadsetAtWork>& atWork, int finished,
                            qint64 elapsedMs)
{
    QStringList parts;
    for (const HeadsetAtWork& one : atWork) {
        // The same three cases as in transferProgressText(), in the same order, so the division is
        // reached only with a total above zero.
        if (one.sent < 0 || one.total <= 0) {
            parts.append(QStringLiteral("at work"));
        } else if (one.sent >= one.total) {
            parts.append(QStringLiteral("installing"));
        } else {
            parts.append(QStringLiteral("%1 %").arg(one.sent * 100 / one.total));
        }
    }
    // Correct only if no headset is both in atWork and among the finished; showWaiting() filters
    // its list for this. The part is left out at zero or below.
    const int waiting = headsets - int(atWork.size()) - finished;
    if (waiting > 0) {
        parts.append(QStringLiteral("%1 waiting").arg(waiting));
    }
    if (finished > 0) {
        parts.append(QStringLiteral("%1 finished").arg(finished));
    }
    // With at least one headset the parts are never empty, as each one is at work, waiting or
    // finished.
    return QStringLiteral("%1 headsets: %2, %3")
        .arg(headsets)
        .arg(parts.join(QStringLiteral(", ")), elapsedText(elapsedMs));
}
