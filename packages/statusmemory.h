#pragma once

#include "adbresult.h"
#include "headsetgauges.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// What the status line last read of each ready headset, so that a click right after it does not
// ask the headset again: an Install's questions before the transfer and Uninstall's questions
// before its question to the person are answered from it while it is young and the headset has
// stayed. It never answers the check after a change, nor whether the viewer is absent: those are
// always the headset's own word of the moment. Pure: the caller passes the time in milliseconds.
class StatusMemory
{
public:
    void remember(const QString& serial, const StatusAnswers& answers, qint64 nowMs);
    void forget(const QString& serial);
    void forgetAll();
    // Every serial but these is forgotten: a headset that left, or is no longer ready, may come
    // back changed.
    void keepOnly(const QStringList& readySerials);

    // The answer to a flow's question (its arguments without "-s"), as the headset's shell would
    // have printed it, or nullopt: not one of the questions it knows, nothing remembered, older
    // than maxAgeMs, or not whole.
    std::optional<AdbRunResult> answerFor(const QString& serial, const QStringList& arguments,
                                          qint64 nowMs, qint64 maxAgeMs) const;

private:
    struct Remembered
    {
        StatusAnswers answers;
        qint64 atMs = 0;
    };
    QHash<QString, Remembered> bySerial;
};
