#pragma once

// The command line's exit statuses; adb's own never pass through.
namespace ExitStatus {
constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int UsageError = 2;
constexpr int NoReadyHeadset = 3;
constexpr int AdbUnusable = 4;
constexpr int Interrupted = 130;
} // namespace ExitStatus
