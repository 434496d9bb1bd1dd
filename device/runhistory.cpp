#include "runhistory.h"

#include <deque>

namespace {

// One run may take up to this share, so that a flood from one run does not push out the rest.
constexpr int runLimit = runHistoryLimit / 8;

struct History
{
    std::deque<QString> runs;
    int size = 0;
};

History& history()
{
    static History instance;
    return instance;
}

} // namespace

void recordAdbRun(const QStringList& lines)
{
    QString run = lines.join(QLatin1Char('\n'));
    if (run.size() > runLimit) {
        const int cut = run.size() - runLimit;
        run.truncate(runLimit);
        run += QStringLiteral(" [... %1 more characters]").arg(cut);
    }
    History& kept = history();
    kept.size += run.size();
    kept.runs.push_back(run);
    while (kept.size > runHistoryLimit && kept.runs.size() > 1) {
        kept.size -= kept.runs.front().size();
        kept.runs.pop_front();
    }
}

QStringList recordedAdbRuns()
{
    History& kept = history();
    QStringList runs;
    for (const QString& run : kept.runs) {
        runs.append(run);
    }
    return runs;
}
