#pragma once

#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <deque>

// The most the history keeps, in characters.
constexpr int runHistoryLimit = 512 * 1024;

// What adb runs said, as the debug log words them, for a support report. Runs are kept or left
// out whole, the oldest first: a run cut in two could leave part of a serial or of a path that
// the report then cannot recognise and hide.
class RunHistory
{
public:
    explicit RunHistory(int characters = runHistoryLimit);

    void record(const QDateTime& endedAt, const QStringList& arguments, const QStringList& lines);
    // The kept runs, oldest first, each with the time it ended; when older runs were left out, a
    // first entry says how many.
    QStringList runs() const;
    // Every serial named since the start, after "-s" in a run's arguments or as a device line
    // of a listing's answer, also of runs no longer kept: the log may still name them.
    QStringList serials() const;

    // The most distinct serials remembered, so that hiding them stays cheap on any answer.
    static constexpr int serialsKept = 256;

private:
    void rememberSerial(const QString& serial);

    int limit;
    std::deque<QString> kept;
    int size = 0;
    int leftOut = 0;
    QStringList seen;
    QSet<QString> seenSet;
};

// The program's one history, kept since it started whether or not the debug log is switched on.
void recordAdbRun(const QStringList& arguments, const QStringList& lines);
QStringList recordedAdbRuns();
QStringList recordedSerials();
