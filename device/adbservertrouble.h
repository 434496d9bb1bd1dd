#pragma once

#include <QString>

// adb's server cannot start when it cannot make its folder (~/.android): the client then prints
// the server's whole start-up log, in which one line names the folder:
// "adb F 12-21 03:19:45 24113 24113 adb_utils.cpp:316] Cannot mkdir '/home/x/.android': Read-only
// file system". Both are empty when the text holds no such line.
struct AdbFolderTrouble
{
    QString folder;
    QString words; // adb's own: "Cannot mkdir '...': Read-only file system"
    QString cause; // the system's part: "Read-only file system"

    bool isFound() const { return !folder.isEmpty(); }
};
AdbFolderTrouble adbFolderTrouble(const QString& adbErrors);
