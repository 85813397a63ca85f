// Benchmark helper: waits until a window shows its content. Usage:
//   paint_probe WINDOW-ID SHARE TIMEOUT-MS [any|text|orb]
// Every 2 ms it reads every eighth row of the window from the X server and looks at every fourth
// pixel of a row. The window is painted when at least SHARE (0..1) of them are neither black nor
// cleared, and, with "text", when at least 0.3 % of them stand out from the window's most common
// colour (letters on a surface), or, with "orb", when at least 1 % are the strong violet-blue of
// the breathing orb (the drawn orb's body and rim, or the flat orb's disc). A plain fill of the
// window is not its content. Prints "painted" and exits 0 as soon as it is; exits 1 on time-out,
// 2 when the window cannot be read (gone, unmapped). Reading rows keeps a poll of a full-screen
// window at a few milliseconds: a whole-window dump takes about 200 ms, which the measurement
// would otherwise carry.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

int ignore_errors(Display*, XErrorEvent*) { return 0; }

enum class Mode { Any, Text, Orb };

struct Seen {
    double painted = 0;  // share of sampled pixels neither black nor cleared
    double detail = 0;   // share that stands out from the most common colour
    double orb = 0;      // share in the orb's violet-blue
};

int channel(unsigned long pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xff); }

// What the sampled pixels show, or a negative `painted` when the window cannot be read.
Seen look(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return {-1, 0, 0};
    constexpr int kRowStep = 8;
    constexpr int kColumnStep = 4;
    std::vector<unsigned long> pixels;
    for (int y = 0; y < attributes.height; y += kRowStep) {
        XImage* row = XGetImage(display, window, 0, y, static_cast<unsigned>(attributes.width), 1, AllPlanes, ZPixmap);
        if (!row) return {-1, 0, 0};
        for (int x = 0; x < attributes.width; x += kColumnStep) pixels.push_back(XGetPixel(row, x, 0) & 0x00ffffff);
        XDestroyImage(row);
    }
    if (pixels.empty()) return {};
    // The most common colour, in bins of 16 levels per channel.
    std::vector<int> bins(4096, 0);
    auto bin = [](unsigned long p) {
        return (channel(p, 16) >> 4) << 8 | (channel(p, 8) >> 4) << 4 | channel(p, 0) >> 4;
    };
    for (auto p : pixels) ++bins[bin(p)];
    int common = 0;
    for (int b = 1; b < 4096; ++b)
        if (bins[b] > bins[common]) common = b;
    const std::array<int, 3> base{((common >> 8) & 15) * 16 + 8, ((common >> 4) & 15) * 16 + 8, (common & 15) * 16 + 8};
    long painted = 0, detail = 0, orb = 0;
    for (auto p : pixels) {
        const int r = channel(p, 16), g = channel(p, 8), b = channel(p, 0);
        if (p != 0) ++painted;
        if (std::abs(r - base[0]) + std::abs(g - base[1]) + std::abs(b - base[2]) > 96) ++detail;
        if (b > 150 && b > r + 30 && b > g + 30) ++orb;
    }
    const double n = static_cast<double>(pixels.size());
    return {static_cast<double>(painted) / n, static_cast<double>(detail) / n, static_cast<double>(orb) / n};
}

bool shows(const Seen& seen, double share, Mode mode) {
    if (seen.painted < share) return false;
    switch (mode) {
        case Mode::Any: return true;
        case Mode::Text: return seen.detail >= 0.003;
        case Mode::Orb: return seen.orb >= 0.01;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: paint_probe WINDOW-ID SHARE TIMEOUT-MS [any|text|orb]\n");
        return 64;
    }
    const Mode mode = argc < 5 || std::strcmp(argv[4], "any") == 0 ? Mode::Any
                      : std::strcmp(argv[4], "text") == 0          ? Mode::Text
                                                                   : Mode::Orb;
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
        const Seen seen = look(display, window);
        if (seen.painted < 0) return 2;
        if (shows(seen, share, mode)) {
            std::printf("painted\n");
            std::fflush(stdout);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 1;
}
