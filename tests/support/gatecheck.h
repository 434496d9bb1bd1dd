#pragma once

#include "serverprobe.h"

#include <QSignalSpy>

Q_DECLARE_METATYPE(AdbServerCheck)

// The gate's answers, for tests that ask it one question at a time.
class GateChecks
{
public:
    explicit GateChecks(AdbServerGate& asked)
        : gate(asked), answers(registered(&asked), &AdbServerGate::checked)
    {
    }

    // Asks once and waits for the answer; false when none came within the limit.
    bool checkOnce(int limitMs)
    {
        const int before = answers.size();
        gate.check();
        return answers.size() > before || answers.wait(limitMs);
    }
    AdbServerCheck::Kind lastKind() const
    {
        return answers.last().first().value<AdbServerCheck>().kind;
    }

private:
    static AdbServerGate* registered(AdbServerGate* asked)
    {
        qRegisterMetaType<AdbServerCheck>();
        return asked;
    }

    AdbServerGate& gate;
    QSignalSpy answers;
};
