#pragma once

// How a line of the log reads: an ordinary step, or something that went wrong.
enum class LogLevel
{
    Info,
    Error
};
