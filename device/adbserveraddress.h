#pragma once

#include <QProcessEnvironment>
#include <QString>

// Where the adb client finds its server, read from the environment exactly as adb 29 reads it:
// ADB_SERVER_SOCKET first, else ANDROID_ADB_SERVER_ADDRESS and ANDROID_ADB_SERVER_PORT, else
// port 5037 on this machine. Anything that talks to the server itself must use this, or it
// speaks for another server than the one adb uses.
struct AdbServerAddress
{
    enum Kind
    {
        Tcp,             // host and port; an empty host or "localhost" is this machine
        LocalAbstract,   // a Linux abstract socket: name
        LocalFilesystem, // a socket file: name is its path
        Rejected,        // adb refuses this environment: reason says why, in adb's words
    };
    Kind kind = Tcp;
    QString host;
    quint16 port = 5037;
    QString name;
    // The variable that decided, for the person reading a status ("ADB_SERVER_SOCKET", ...); empty
    // for the default.
    QString source;
    QString reason;

    // On this machine, where the client starts a server when none runs; elsewhere it never does.
    bool isLocal() const;
    // Short words for a status or a log line: "port 5037", "127.0.0.2:5037", "socket @adb".
    QString where() const;

    bool operator==(const AdbServerAddress& other) const
    {
        return kind == other.kind && host == other.host && port == other.port &&
               name == other.name && source == other.source && reason == other.reason;
    }
};

AdbServerAddress adbServerAddress(const QProcessEnvironment& environment);
// The same from this program's own environment, which its adb children inherit.
AdbServerAddress adbServerAddress();
