#pragma once

// How a line of the log reads: an ordinary step, a verdict that the work succeeded, or something
// that went wrong.
enum class LogLevel
{
    Info,
    Error,
    Success
};
