// The log's cost per new line as it grows: a log of the window's size, filled with lines like the
// flows' (some of them wrapping), and each new line timed from its append until the window has
// handled every event it caused, its paint included.
//
//   bench_log [LINES...]     (default 10 1000 3000 10000)

#include "benchutil.h"
#include "logpane.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString lineNumber(int n)
{
    // Every seventh line wraps, as an adb answer does.
    const QString text = QStringLiteral("Installing package, please wait ... (%1)").arg(n);
    return n % 7 == 0 ? text + QStringLiteral(" adb: failed to install: Failure "
                                              "[INSTALL_FAILED_VERSION_DOWNGRADE: old version]")
                      : text;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::vector<int> sizes;
    for (const QString& argument : application.arguments().mid(1)) {
        sizes.push_back(argument.toInt());
    }
    if (sizes.empty()) {
        sizes = {10, 1000, 3000, 10000};
    }
    std::sort(sizes.begin(), sizes.end());

    // The window's log at 96 dpi: 492 px wide, five lines and the one below them.
    QTextEdit log;
    log.setReadOnly(true);
    log.resize(492, 110);
    LogPane pane(&log);
    log.show();
    QCoreApplication::processEvents();

    constexpr int timed = 21;
    int written = 0;
    std::printf("%8s %12s %12s %12s  (ms per new line, %d lines timed)\n", "lines", "median", "min",
                "max", timed);
    for (int size : sizes) {
        while (written < size) {
            pane.append(written % 5 == 0 ? LogLevel::Error : LogLevel::Info, lineNumber(written));
            ++written;
            if (written % 100 == 0) {
                QCoreApplication::processEvents();
            }
        }
        QCoreApplication::processEvents();
        std::vector<double> times;
        for (int i = 0; i < timed; ++i) {
            const int64_t start = nowNs();
            pane.append(LogLevel::Info, lineNumber(written));
            QCoreApplication::processEvents();
            times.push_back(nsToMs(nowNs() - start));
            ++written;
        }
        std::sort(times.begin(), times.end());
        std::printf("%8d %12.3f %12.3f %12.3f\n", size, times[times.size() / 2], times.front(),
                    times.back());
        std::fflush(stdout);
    }
    return 0;
}
