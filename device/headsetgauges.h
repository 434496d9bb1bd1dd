#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

// The headset's battery and free space for the status: the question that asks them with the
// viewer's package in one shell, and pure readers of the answers. What cannot be read stays
// unknown; nothing is guessed.

struct BatteryReading
{
    enum class Power
    {
        Unknown,
        OnBattery,
        Charging,
        Full
    };
    std::optional<int> percent;
    Power power = Power::Unknown;

    bool operator==(const BatteryReading& other) const
    {
        return percent == other.percent && power == other.power;
    }
};

struct HeadsetGauges
{
    BatteryReading battery;
    std::optional<qint64> freeBytes;
};
Q_DECLARE_METATYPE(HeadsetGauges)

// Reads "dumpsys battery": "level:" against "scale:", "status:" (2 charging, 5 full) and,
// where the status says nothing, the "... powered:" lines.
BatteryReading readBattery(const QString& dumpsys);

// The status's question to one headset, one shell for its answers: "dumpsys package NAME",
// "dumpsys battery" and "df -k /data" for the status line, then "getprop ro.build.version.sdk",
// "pm path NAME" and "echo $EXTERNAL_STORAGE", which a click that follows at once reads in place
// of asking again; a marker line between each two.
QStringList statusQuestionArguments(const QString& serial, const QString& packageName);
// The battery alone, asked between the status's questions.
QStringList batteryQuestionArguments(const QString& serial);

struct StatusAnswers
{
    // The battery and the space empty when their markers did not arrive: not known.
    QString packageDump;
    QString battery;
    QString freeSpace;
    bool batteryArrived = false;
    bool freeSpaceArrived = false;
    // The system level, the viewer's "pm path" and the storage root, as the headset's shell
    // printed them; set only together, once the last marker came.
    QString systemLevel;
    QString viewerPath;
    QString storageRoot;
    bool allArrived = false;
};
// Splits the answer of statusQuestionArguments() at its marker lines.
StatusAnswers splitStatusAnswers(const QString& answer);
