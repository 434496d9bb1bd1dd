/*
 * Keeps the text of recent adb runs within a budget of characters and, apart from it, the serials
 * met in them. record() gathers the serials first, then shortens an oversized run, appends it and
 * drops runs from the front until the total fits. The free functions at the end share one
 * instance.
 */
#include "runhistory.h"

#include "devicelines.h"

namespace {

QString timeText(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

} // namespace

RunHistory::RunHistory(int characters) : limit(characters) {}

void RunHistory::record(const QDateTime& endedAt, const QStringList& arguments,
                        const QStringList& lines)
{
    // The serial is the argument after "-s", so the last argument is not tested: nothing follows
    // it.
    for (int i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("-s")) {
            rememberSerial(arguments.at(i + 1));
        }
    }
    const QString text = lines.join(QLatin1Char('\n'));
    // Only a listing's answer holds device lines; elsewhere a TAB means nothing of the kind.
    if (arguments.contains(QLatin1String("devices"))) {
        // Read from the whole answer before it may be cut below, so that the serials of a left out
        // answer are known too.
        for (const DeviceLine& device : readDeviceLines(text)) {
            rememberSerial(device.serial);
        }
    }

    // One run may take up to this share, so that a flood from one run does not push out the rest.
    const int runLimit = limit / 8;
    const QString at = timeText(endedAt) + QLatin1Char(' ');
    QString run = at + text;
    // With the default limit of 524288 characters a run may take 65536, its time included. Above
    // that the first line stays and a notice replaces the rest; if even this is too long, only the
    // count remains.
    if (run.size() > runLimit && !lines.isEmpty()) {
        run = at + lines.first() +
              QStringLiteral("\n[adb's answer of %1 characters left out: more than one run may "
                             "take of the report]")
                  .arg(text.size() - lines.first().size());
    }
    if (run.size() > runLimit) {
        run = at + QStringLiteral("[a run of %1 characters left out]").arg(text.size());
    }
    size += run.size();
    kept.push_back(run);
    // size is the sum of the kept runs' lengths, so it has to change with each push and pop.
    while (size > limit && !kept.empty()) {
        size -= kept.front().size();
        kept.pop_front();
        ++leftOut;
    }
}

QStringList RunHistory::runs() const
{
    QStringList all;
    if (leftOut > 0) {
        all.append(QStringLiteral("[%1 older runs left out: the report keeps the newest whole "
                                  "runs within %2 characters]")
                       .arg(leftOut)
                       .arg(limit));
    }
    for (const QString& run : kept) {
        all.append(run);
    }
    return all;
}

QStringList RunHistory::serials() const
{
    return seen;
}

void RunHistory::rememberSerial(const QString& serial)
{
    if (serial.isEmpty() || seenSet.contains(serial) || seen.size() >= serialsKept) {
        return;
    }
    // The set makes the test for a known serial quick and the list keeps the order of first sight;
    // both must grow together.
    seenSet.insert(serial);
    seen.append(serial);
}

namespace {

RunHistory& history()
{
    static RunHistory instance;
    return instance;
}

} // namespace

void recordAdbRun(const QStringList& arguments, const QStringList& lines)
{
    history().record(QDateTime::currentDateTime(), arguments, lines);
}

QStringList recordedAdbRuns()
{
    return history().runs();
}

QStringList recordedSerials()
{
    return history().serials();
}
