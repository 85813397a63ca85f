// Benchmark helper: waits until a window shows something. Usage:
//   paint_probe WINDOW-ID SHARE TIMEOUT-MS
// Every 2 ms it reads every eighth row of the window from the X server and counts the pixels that
// are neither black nor cleared (every fourth pixel of a row). Prints "painted" and exits 0 as soon
// as at least SHARE (0..1) of them are; exits 1 on time-out, 2 when the window cannot be read
// (gone, unmapped). Reading rows keeps a poll of a full-screen window at a few milliseconds: a
// whole-window dump takes about 200 ms, which the measurement would otherwise carry.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The share of sampled pixels painted, or a negative value when the window cannot be read.
double painted_share(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return -1;
    constexpr int kRowStep = 8;
    constexpr int kColumnStep = 4;
    long seen = 0, painted = 0;
    for (int y = 0; y < attributes.height; y += kRowStep) {
        XImage* row = XGetImage(display, window, 0, y, static_cast<unsigned>(attributes.width), 1, AllPlanes, ZPixmap);
        if (!row) return -1;
        for (int x = 0; x < attributes.width; x += kColumnStep) {
            ++seen;
            if ((XGetPixel(row, x, 0) & 0x00ffffff) != 0) ++painted;
        }
        XDestroyImage(row);
    }
    return seen ? static_cast<double>(painted) / static_cast<double>(seen) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: paint_probe WINDOW-ID SHARE TIMEOUT-MS\n");
        return 64;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const double share = std::strtod(argv[2], nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(argv[3]));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "paint_probe: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    while (std::chrono::steady_clock::now() < deadline) {
        const double seen = painted_share(display, window);
        if (seen < 0) return 2;
        if (seen >= share) {
            std::printf("painted\n");
            std::fflush(stdout);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 1;
}
