#include "adbresult.h"

#include <algorithm>

bool holdsSuccessLine(const QByteArray& standardOutput)
{
    const QList<QByteArray> lines = standardOutput.split('\n');
    return std::any_of(lines.begin(), lines.end(), [](QByteArray line) {
        return line.replace('\r', QByteArray()) == "Success";
    });
}
