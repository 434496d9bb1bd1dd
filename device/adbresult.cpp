#include "adbresult.h"

#include <algorithm>

AdbRunResult answeredRun(const QStringList& arguments, const QByteArray& standardOutput)
{
    AdbRunResult answer;
    answer.arguments = arguments;
    answer.started = true;
    answer.standardOutput = standardOutput;
    return answer;
}

bool holdsSuccessLine(const QByteArray& standardOutput)
{
    const QList<QByteArray> lines = standardOutput.split('\n');
    return std::any_of(lines.begin(), lines.end(), [](QByteArray line) {
        return line.replace('\r', QByteArray()) == "Success";
    });
}
