// Test and benchmark helper: what the screen shows where a window sits, read every so often.
// Usage:
//   screen_probe WINDOW-ID INTERVAL-MS
// Reads the screen (the root window: what a user sees, with or without a compositing manager)
// over the window's rectangle every INTERVAL-MS, every eighth row and every fourth pixel of a
// row, until standard input closes or the window is gone, and prints one line per reading:
//   T MAPPED BLACK MODE VIOLET WARM R G B SPREAD DESKTOP
// T: the wall clock in ms (the clock the pages' Date.now() reads); MAPPED: 1 when the window is
// mapped; BLACK: share of pixels darker than 24 in every channel; MODE: share of the most common
// colour (bins of 8 levels); VIOLET: share in the orb's strong violet-blue; WARM: share in the
// three-dimensional orb's orange and yellow; R G B SPREAD: the mean colour and the mean deviation
// from it of two patches at the left edge (top and middle), where nothing but the background
// lies; DESKTOP: share of pixels of the desktop's own colour, given as the root window's pixel at
// its top-left corner when the probe starts (set a plain desktop colour before). Exits 2 when the
// display cannot be opened.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

int ignore_errors(Display*, XErrorEvent*) { return 0; }

int channel(unsigned long pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xff); }

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The window's rectangle on the screen, clipped to it; empty when it cannot be read.
bool place(Display* display, Window window, Rect& rect, bool& mapped) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    mapped = attributes.map_state == IsViewable;
    Window child = 0;
    int x = 0, y = 0;
    const Window root = DefaultRootWindow(display);
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) return false;
    const int sw = DisplayWidth(display, DefaultScreen(display)), sh = DisplayHeight(display, DefaultScreen(display));
    const int left = std::max(0, x), top = std::max(0, y);
    const int right = std::min(sw, x + attributes.width), bottom = std::min(sh, y + attributes.height);
    rect = {left, top, std::max(0, right - left), std::max(0, bottom - top)};
    return true;
}

struct Patch {
    double r = 0, g = 0, b = 0, spread = 0;
};

// The mean colour of a patch and the mean distance from it.
Patch patch_of(const std::vector<unsigned long>& pixels) {
    Patch p;
    if (pixels.empty()) return p;
    for (auto v : pixels) p.r += channel(v, 16), p.g += channel(v, 8), p.b += channel(v, 0);
    const double n = static_cast<double>(pixels.size());
    p.r /= n, p.g /= n, p.b /= n;
    for (auto v : pixels)
        p.spread += std::abs(channel(v, 16) - p.r) + std::abs(channel(v, 8) - p.g) + std::abs(channel(v, 0) - p.b);
    p.spread /= n;
    return p;
}

bool stdin_closed() {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) return false;
    char buffer[64];
    return read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: screen_probe WINDOW-ID INTERVAL-MS\n");
        return 64;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const auto interval = std::chrono::milliseconds(std::max(1L, std::atol(argv[2])));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "screen_probe: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    const Window root = DefaultRootWindow(display);
    unsigned long desktop = 0;
    if (XImage* corner = XGetImage(display, root, 0, 0, 1, 1, AllPlanes, ZPixmap)) {
        desktop = XGetPixel(corner, 0, 0) & 0x00ffffff;
        XDestroyImage(corner);
    }
    auto near = [](unsigned long a, unsigned long b, int limit) {
        return std::abs(channel(a, 16) - channel(b, 16)) + std::abs(channel(a, 8) - channel(b, 8)) +
                   std::abs(channel(a, 0) - channel(b, 0)) <=
               limit;
    };
    constexpr int kRowStep = 8;
    constexpr int kColumnStep = 4;
    for (auto next = std::chrono::steady_clock::now();; next += interval) {
        if (stdin_closed()) break;
        Rect rect;
        bool mapped = false;
        if (!place(display, window, rect, mapped)) break;
        const long long t =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        std::vector<unsigned long> pixels;
        std::vector<unsigned long> left;
        for (int y = rect.y; y < rect.y + rect.height; y += kRowStep) {
            XImage* row = XGetImage(display, root, rect.x, y, static_cast<unsigned>(rect.width), 1, AllPlanes, ZPixmap);
            if (!row) continue;
            const int ry = y - rect.y;
            const bool patch_row = (ry > rect.height * 5 / 100 && ry < rect.height * 15 / 100) ||
                                   (ry > rect.height * 45 / 100 && ry < rect.height * 55 / 100);
            for (int x = 0; x < rect.width; x += kColumnStep) {
                const unsigned long p = XGetPixel(row, x, 0) & 0x00ffffff;
                pixels.push_back(p);
                if (patch_row && x > rect.width * 2 / 100 && x < rect.width * 10 / 100) left.push_back(p);
            }
            XDestroyImage(row);
        }
        if (!pixels.empty()) {
            std::unordered_map<unsigned long, int> bins;
            long black = 0, violet = 0, warm = 0, on_desktop = 0;
            for (auto p : pixels) {
                const int r = channel(p, 16), g = channel(p, 8), b = channel(p, 0);
                ++bins[(r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)];
                if (r < 24 && g < 24 && b < 24) ++black;
                if (b > 150 && b > r + 30 && b > g + 30) ++violet;
                if (r > 180 && g > 60 && b < 110 && r > b + 100) ++warm;
                if (near(p, desktop, 6)) ++on_desktop;
            }
            int mode = 0;
            for (const auto& [bin, count] : bins) mode = std::max(mode, count);
            const double n = static_cast<double>(pixels.size());
            const Patch bg = patch_of(left);
            std::printf("%lld %d %.4f %.4f %.4f %.4f %.1f %.1f %.1f %.2f %.4f\n", t, mapped ? 1 : 0, black / n,
                        mode / n, violet / n, warm / n, bg.r, bg.g, bg.b, bg.spread, on_desktop / n);
        } else {
            std::printf("%lld %d 0 0 0 0 0 0 0 0 0\n", t, mapped ? 1 : 0);
        }
        std::fflush(stdout);
        std::this_thread::sleep_until(next + interval);
    }
    XCloseDisplay(display);
    return 0;
}
