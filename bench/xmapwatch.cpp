#include "xmapwatch.h"

#include "benchutil.h"

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <xcb/xcb.h>

MapWatcher::MapWatcher()
{
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        connection = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&it);
    }
    root = it.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);

    const char name[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (atom) {
        pidAtom = atom->atom;
        std::free(atom);
    }
    // The round trip makes sure the server has the selection before anything is started.
    xcb_flush(connection);
}

MapWatcher::~MapWatcher()
{
    if (connection) {
        xcb_disconnect(connection);
    }
}

void MapWatcher::drain()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        std::free(event);
    }
}

pid_t MapWatcher::windowPid(uint32_t window)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    pid_t pid = -1;
    if (reply) {
        if (xcb_get_property_value_length(reply) == 4) {
            uint32_t value = 0;
            std::memcpy(&value, xcb_get_property_value(reply), 4);
            pid = static_cast<pid_t>(value);
        }
        std::free(reply);
    }
    return pid;
}

MapWatcher::Mapped MapWatcher::waitForMap(pid_t pid, int timeoutMs)
{
    const int64_t deadline = nowNs() + int64_t{timeoutMs} * 1000000;
    const int fd = xcb_get_file_descriptor(connection);
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const int64_t at = nowNs();
            const bool isMap = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            uint32_t window = 0;
            if (isMap) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (map->event == root && !map->override_redirect) {
                    window = map->window;
                }
            }
            std::free(event);
            if (window != 0 && windowPid(window) == pid) {
                return {window, at};
            }
        }
        const int64_t left = deadline - nowNs();
        if (left <= 0 || xcb_connection_has_error(connection)) {
            return {};
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left / 1000000) + 1);
    }
}

void MapWatcher::windowSize(uint32_t window, int& width, int& height)
{
    width = height = 0;
    xcb_get_geometry_reply_t* reply =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (reply) {
        width = reply->width;
        height = reply->height;
        std::free(reply);
    }
}
