#pragma once

#include "loglevel.h"

#include <QString>

// The HTML of one log line, without a break at its end: the log gives each line a block of its
// own. The message is shown as written: markup in it is escaped, and runs of white space, line
// breaks included, collapse to one blank so that a line stays one line. It starts with a
// left-to-right mark, so that an outside text at its start cannot turn it around.
QString makeLogLine(LogLevel level, const QString& message);
