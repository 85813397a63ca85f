// The desktop's monitors. On X11 they come from the display's RandR monitor list, which also
// holds the monitors a user made by splitting one screen (`xrandr --setmonitor`); GDK lists one
// monitor per output only. Other displays answer with GDK's list.
#include "app_impl.hpp"

#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

#include <algorithm>

namespace platform::shell::detail {

namespace {

// X11 scales every window by the same integer factor (GDK_SCALE, or the desktop's setting).
double display_scale(GdkDisplay* display) {
    GdkMonitor* first = gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
    return first ? gdk_monitor_get_scale_factor(first) : 1.0;
}

// Returns nothing when the monitor list cannot be had or is empty, which makes list_monitors fall
// back to GDK.
std::optional<MonitorList> randr_monitors(GdkDisplay* display) {
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(x, &event_base, &error_base) || !XRRQueryVersion(x, &major, &minor)) return std::nullopt;
    // The monitor list came with RandR 1.5: 1.4 is turned away, 1.5 and 2.0 pass.
    if (major < 1 || (major == 1 && minor < 5)) return std::nullopt;

    // An X error outside a trap would end the program through GDK's handler; inside, it only makes
    // this query fail.
    gdk_x11_display_error_trap_push(display);
    int count = 0;
    XRRMonitorInfo* found = XRRGetMonitors(x, DefaultRootWindow(x), True, &count);
    if (gdk_x11_display_error_trap_pop(display) != 0 || !found) return std::nullopt;
    MonitorList list;
    std::optional<std::size_t> primary;
    const double scale = display_scale(display);
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = found[i];
        // These positions and sizes are already device pixels, so the scale is stored but not
        // multiplied in.
        Monitor out{m.x, m.y, m.width, m.height, std::nullopt, scale};
        // Each name lookup has its own trap: a failed one leaves the monitor in the list without a
        // name.
        gdk_x11_display_error_trap_push(display);
        if (char* name = m.name != 0 ? XGetAtomName(x, m.name) : nullptr) {
            out.name = name;
            XFree(name);
        }
        gdk_x11_display_error_trap_pop_ignored(display);
        // Takes the index before the push, so it is this monitor's own place. The first one marked
        // primary wins; with none marked, index 0 is used.
        if (m.primary && !primary) primary = list.monitors.size();
        list.monitors.push_back(std::move(out));
    }
    XRRFreeMonitors(found);
    if (list.monitors.empty()) return std::nullopt;
    list.primary_index = primary.value_or(0);
    return list;
}

MonitorList gdk_monitors(GdkDisplay* display) {
    MonitorList list;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        if (!m) continue;
        GdkRectangle area{};
        gdk_monitor_get_geometry(m, &area);
        const int scale = gdk_monitor_get_scale_factor(m);
        const char* model = gdk_monitor_get_model(m);
        if (m == primary) list.primary_index = list.monitors.size();
        // GDK gives geometry in scaled units; multiplying brings it to device pixels like the
        // RandR list. An area of 1920x1080 at scale 2 is stored as 3840x2160.
        list.monitors.push_back(Monitor{area.x * scale, area.y * scale, area.width * scale, area.height * scale,
                                        model ? std::optional<std::string>(model) : std::nullopt,
                                        static_cast<double>(scale)});
    }
    return list;
}

}  // namespace

MonitorList list_monitors(GdkDisplay* display) {
    if (!display) return {};
    if (GDK_IS_X11_DISPLAY(display)) {
        if (auto list = randr_monitors(display)) return std::move(*list);
    }
    return gdk_monitors(display);
}

// Picks the monitor that shares the largest area with the rectangle, or nothing when it touches
// none. For x 1800 and width 400 over two monitors side by side, each 1920 wide, the overlaps are
// 120 and 280 wide, so the second wins at equal height.
std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, int x, int y, int width, int height) {
    std::optional<Monitor> best;
    long best_area = 0;
    for (const auto& m : monitors) {
        const long w = std::min<long>(x + width, m.x + m.width) - std::max(x, m.x);
        const long h = std::min<long>(y + height, m.y + m.height) - std::max(y, m.y);
        // Both sides are tested before multiplying, because two negative ones would give a
        // positive area. On a tie the earlier monitor stays.
        if (w <= 0 || h <= 0 || w * h <= best_area) continue;
        best_area = w * h;
        best = m;
    }
    return best;
}

}  // namespace platform::shell::detail
