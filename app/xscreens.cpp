/*
 * Reads the screens from the X server in the way the toolkit would, and writes scale factors as
 * the text of a setting. readScreensFromX first rules out surroundings in which the toolkit might
 * not read X alike, then connects, checks RandR and calls readDesktop for each X screen, joining
 * their outputs into one list. A failure at any of these steps gives an empty optional, so the
 * caller gets a complete list or none. screenFactorsSetting expects its factors in the order of
 * that list; it and xftDpi work on plain values and need no connection.
 */
#include "xscreens.h"

#include <QList>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace {

// xcb replies are allocated with malloc and belong to the caller, so they are released with free,
// not delete. A null reply is fine to hold.
template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> Owned<Reply> own(Reply* reply)
{
    return Owned<Reply>(reply, &std::free);
}

// Where the toolkit would pick another platform, display or way of reading the screens.
bool toolkitMightNotReadX(int argc, char** argv)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // Only the exact name "xcb" passes; a list of platforms or a name with parameters counts as a
    // possible difference.
    if (!platform.isEmpty() && platform != "xcb") {
        return true;
    }
    // Being set is enough here, even to an empty value.
    for (const char* name : {"QT_FONT_DPI", "QT_XCB_NO_XRANDR", "QT_QPA_PLATFORM_PLUGIN_PATH"}) {
        if (qEnvironmentVariableIsSet(name)) {
            return true;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        for (const char* option : {"-platform", "-display", "-platformpluginpath"}) {
            // Each option is matched with one dash and with two.
            if (argument == option || argument == QByteArray("-") + option) {
                return true;
            }
        }
    }
    return false;
}

// Reads a property of the root window in rounds and joins the parts. A missing property, another
// type or another format ends the loop, so the result is empty, or what was read before. items,
// when given, is raised by the number of values, not bytes, and must start at zero.
QByteArray rootProperty(xcb_connection_t* x, xcb_window_t root, xcb_atom_t property,
                        xcb_atom_t type, uint8_t format, int* items = nullptr)
{
    QByteArray value;
    uint32_t offset = 0;
    for (;;) {
        auto reply = own(xcb_get_property_reply(
            x, xcb_get_property(x, 0, root, property, type, offset, 8192), nullptr));
        if (!reply || reply->type != type || reply->format != format) {
            break;
        }
        const int length = xcb_get_property_value_length(reply.get());
        value.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
        if (items) {
            *items += static_cast<int>(reply->value_len);
        }
        // The offset counts units of 4 bytes, as does the limit of 8192. A property of 40000 bytes
        // takes two rounds: 32768 bytes first, then 7232 from offset 8192.
        offset += static_cast<uint32_t>(length) / 4;
        if (reply->bytes_after == 0) {
            break;
        }
    }
    return value;
}

// Asks only for an atom that exists already and does not create one. NONE means that no client has
// made it or that the request failed; reading a property by it then yields nothing.
xcb_atom_t atom(xcb_connection_t* x, const char* name)
{
    auto reply = own(xcb_intern_atom_reply(
        x, xcb_intern_atom(x, 1, static_cast<uint16_t>(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// One X screen: the toolkit's "virtual desktop" with the outputs on it.
struct Desktop
{
    qreal logicalDpi = 96;
    // In the coordinates of the whole X screen, as the outputs are, so the two can be intersected.
    QRect workArea;
    std::vector<QRect> outputs;
    // Runs parallel to outputs: names[i] belongs to outputs[i].
    std::vector<QString> names;
    int primary = 0; // among outputs, the one the toolkit puts first
};

std::optional<Desktop> readDesktop(xcb_connection_t* x, const xcb_screen_t& screen,
                                   xcb_atom_t workAreaAtom)
{
    // The sizes in millimetres are divisors below, so a screen that reports zero cannot be
    // measured.
    if (screen.width_in_millimeters == 0 || screen.height_in_millimeters == 0) {
        return std::nullopt;
    }
    Desktop desktop;
    const int forcedDpi =
        xftDpi(rootProperty(x, screen.root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8));
    if (forcedDpi > 0) {
        desktop.logicalDpi = forcedDpi;
    } else {
        // The toolkit's: the X screen's own dpi on each axis, at least 96, averaged.
        const qreal across =
            std::max(25.4 * screen.width_in_pixels / screen.width_in_millimeters, 96.0);
        const qreal down =
            std::max(25.4 * screen.height_in_pixels / screen.height_in_millimeters, 96.0);
        // For 3000 by 1000 pixels on 508 by 508 mm, across is 150 and down is 50, raised to 96;
        // the result is 123.
        desktop.logicalDpi = (across + down) * qreal(0.5);
    }

    int items = 0;
    const QByteArray area =
        rootProperty(x, screen.root, workAreaAtom, XCB_ATOM_CARDINAL, 32, &items);
    const QRect whole(0, 0, screen.width_in_pixels, screen.height_in_pixels);
    // The property holds x, y, width and height for each virtual desktop in turn; the first four
    // values, those of the first desktop, are used. With fewer, the whole X screen serves as the
    // work area.
    if (items >= 4) {
        const auto* geometry = reinterpret_cast<const uint32_t*>(area.constData());
        desktop.workArea = QRect(static_cast<int>(geometry[0]), static_cast<int>(geometry[1]),
                                 static_cast<int>(geometry[2]), static_cast<int>(geometry[3]));
    } else {
        desktop.workArea = whole;
    }

    // The "current" request returns what the server already knows, without making it probe the
    // monitors again, which can take long.
    auto resources = own(xcb_randr_get_screen_resources_current_reply(
        x, xcb_randr_get_screen_resources_current(x, screen.root), nullptr));
    if (!resources || xcb_randr_get_screen_resources_current_outputs_length(resources.get()) == 0) {
        return std::nullopt;
    }
    auto primary = own(xcb_randr_get_output_primary_reply(
        x, xcb_randr_get_output_primary(x, screen.root), nullptr));
    if (!primary) {
        return std::nullopt;
    }
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    const xcb_randr_output_t* outputs =
        xcb_randr_get_screen_resources_current_outputs(resources.get());
    for (int i = 0; i < count; ++i) {
        auto output = own(xcb_randr_get_output_info_reply(
            x, xcb_randr_get_output_info(x, outputs[i], resources->config_timestamp), nullptr));
        // An output without a monitor or without a CRTC shows no picture and is no screen.
        if (!output || output->connection != XCB_RANDR_CONNECTION_CONNECTED ||
            output->crtc == XCB_NONE) {
            continue;
        }
        auto crtc = own(xcb_randr_get_crtc_info_reply(
            x, xcb_randr_get_crtc_info(x, output->crtc, output->timestamp), nullptr));
        // A lit output that cannot be read ends the whole reading: leaving it out would move the
        // later screens one place forward.
        if (!crtc || crtc->width == 0 || crtc->height == 0) {
            return std::nullopt;
        }
        // Taken before the output is added, so the size is its index to be. Skipped outputs do not
        // count: with the first one off and the third one primary, the index is 1. Without a
        // primary among the kept ones it stays 0.
        if (outputs[i] == primary->output) {
            desktop.primary = static_cast<int>(desktop.outputs.size());
        }
        desktop.outputs.emplace_back(crtc->x, crtc->y, crtc->width, crtc->height);
        // The name is not terminated by a zero, so its length has to be passed.
        desktop.names.push_back(QString::fromUtf8(
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output.get())),
            xcb_randr_get_output_info_name_length(output.get())));
    }
    if (desktop.outputs.empty()) {
        return std::nullopt;
    }
    return desktop;
}

} // namespace

// Returns the last valid value of the resource, or 0 when there is none. The tab belongs to the
// key, so a line with a space after the colon is not matched. "120.5" is rounded to 121, and an
// unreadable value leaves an earlier one in force.
int xftDpi(const QByteArray& resources)
{
    static const QByteArray key("Xft.dpi:\t");
    int dpi = 0;
    for (const QByteArray& line : resources.split('\n')) {
        if (!line.startsWith(key)) {
            continue;
        }
        const QByteArray value = line.mid(key.size());
        bool ok = false;
        int parsed = value.toInt(&ok);
        if (!ok) {
            // What some desktops wrote: a fraction.
            parsed = qRound(value.toDouble(&ok));
        }
        if (ok) {
            dpi = parsed;
        }
    }
    return dpi;
}

// Writes "DP-1=1.5;HDMI-1=1" when each name is present, unique and free of the two separators; a
// single unfit name turns all entries into bare factors by position. If all factors are 1, or
// there are no screens, the result is empty. Surplus entries of the longer list are ignored.
QByteArray screenFactorsSetting(const std::vector<ScreenReading>& screens,
                                const std::vector<qreal>& factors)
{
    QSet<QString> names;
    bool byName = true;
    for (const ScreenReading& screen : screens) {
        byName = byName && !screen.name.isEmpty() && !screen.name.contains(QLatin1Char(';')) &&
                 !screen.name.contains(QLatin1Char('=')) && !names.contains(screen.name);
        names.insert(screen.name);
    }
    // The toolkit keeps one factor for each name, the last it was given: a screen whose name an
    // earlier one has takes that one's factor, so that the first, where the window opens, keeps
    // its own.
    std::vector<qreal> kept;
    for (size_t i = 0; i < screens.size() && i < factors.size(); ++i) {
        qreal factor = factors[i];
        // Screens without a name share nothing and keep their own factors. Two screens named
        // "DP-1" with 1.5 and 2 end as "1.5;1.5".
        for (size_t j = 0; j < i && !screens[i].name.isEmpty(); ++j) {
            if (screens[j].name == screens[i].name) {
                factor = kept[j];
                break;
            }
        }
        kept.push_back(factor);
    }
    if (std::all_of(kept.begin(), kept.end(), [](qreal factor) { return factor == 1.0; })) {
        return {};
    }
    QStringList entries;
    for (size_t i = 0; i < kept.size(); ++i) {
        const QString factor = QString::number(kept[i]);
        entries << (byName ? screens[i].name + QLatin1Char('=') + factor : factor);
    }
    return entries.join(QLatin1Char(';')).toUtf8();
}

std::optional<std::vector<ScreenReading>> readScreensFromX(int argc, char** argv)
{
    if (toolkitMightNotReadX(argc, argv)) {
        return std::nullopt;
    }
    int preferred = 0;
    // xcb_connect returns an object even when it fails, and that one has to be disconnected too;
    // the error is asked for separately. preferred receives the screen number of the display name,
    // 1 for ":0.1".
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, &preferred), &xcb_disconnect);
    xcb_connection_t* x = connection.get();
    if (xcb_connection_has_error(x)) {
        return std::nullopt;
    }
    // This reply belongs to the connection and must not be freed, so it is not wrapped in own().
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(x, &xcb_randr_id);
    if (!randr || !randr->present) {
        return std::nullopt;
    }
    auto version = own(xcb_randr_query_version_reply(
        x, xcb_randr_query_version(x, XCB_RANDR_MAJOR_VERSION, XCB_RANDR_MINOR_VERSION), nullptr));
    // The requests for the current resources and for the primary output came with RandR 1.3.
    if (!version || version->major_version != 1 || version->minor_version < 3) {
        return std::nullopt;
    }
    const xcb_atom_t workAreaAtom = atom(x, "_NET_WORKAREA");
    const bool workAreaAlways = !qEnvironmentVariableIsEmpty("QT_RELY_ON_NET_WORKAREA_ATOM");

    // Outputs in order, X screen by X screen; then the preferred X screen's primary output first.
    std::vector<ScreenReading> screens;
    int first = -1;
    int number = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(x)); it.rem;
         xcb_screen_next(&it), ++number) {
        const std::optional<Desktop> desktop = readDesktop(x, *it.data, workAreaAtom);
        if (!desktop) {
            return std::nullopt;
        }
        // On several outputs the toolkit takes the whole output: the work area is the desktop's.
        const bool whole = desktop->outputs.size() > 1 && !workAreaAlways;
        for (size_t i = 0; i < desktop->outputs.size(); ++i) {
            const QRect& output = desktop->outputs[i];
            // The size before the push is the index this output gets in the joined list.
            if (number == preferred && static_cast<int>(i) == desktop->primary) {
                first = static_cast<int>(screens.size());
            }
            screens.push_back(
                {desktop->names[i], desktop->logicalDpi,
                 whole ? output.height() : output.intersected(desktop->workArea).height()});
        }
    }
    // Moves that one entry to the front and keeps the order of the others: with first at 2, A B C
    // becomes C A B. At 0 it is in front already, and -1 means that none matched.
    if (first > 0) {
        std::rotate(screens.begin(), screens.begin() + first, screens.begin() + first + 1);
    }
    return screens;
}
