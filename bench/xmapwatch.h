#pragma once

#include <cstdint>
#include <sys/types.h>

struct xcb_connection_t;

// A second X client that watches the root window for top-level windows being mapped, and
// stamps each MapNotify with CLOCK_MONOTONIC when it arrives. It is independent of the
// watched program, so it times the real binary from outside.
class MapWatcher
{
public:
    MapWatcher();
    ~MapWatcher();
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    bool isConnected() const { return connection != nullptr; }
    // Drops what has arrived so far.
    void drain();

    struct Mapped
    {
        uint32_t window = 0;
        int64_t atNs = 0;
    };
    // The first top-level window mapped by the process pid (by its _NET_WM_PID), or window 0
    // on timeout.
    Mapped waitForMap(pid_t pid, int timeoutMs);
    // A window's width and height in pixels, or 0 and 0 where X does not answer.
    void windowSize(uint32_t window, int& width, int& height);

private:
    pid_t windowPid(uint32_t window);

    xcb_connection_t* connection = nullptr;
    uint32_t root = 0;
    uint32_t pidAtom = 0;
};
