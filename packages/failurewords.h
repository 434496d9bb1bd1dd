#pragma once

#include <QString>

enum class PackageOperation
{
    Install,
    Uninstall,
};

// What adb's words about a failed install or removal mean and what to do, in the log's
// "... -> Please ..." style, to follow adb's own words; empty for words it does not know.
// cleanupRan: the removal deleted the viewer's data before adb was asked to remove it.
QString failureAdvice(const QString& adbWords, PackageOperation operation, bool cleanupRan);
