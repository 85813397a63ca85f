// Test and benchmark helper: what the screen shows where a window sits, read every so often.
// Usage:
//   screen_probe WINDOW-ID INTERVAL-MS
// Reads the screen (the root window: what a user sees, with or without a compositing manager)
// over the window's rectangle every INTERVAL-MS, in one request so that a reading is one moment
// of the screen (read row by row, a reading taken while a compositing manager repaints would show
// the old screen above and the new one below), and looks at every eighth row and every fourth
// pixel of a row, until standard input closes or the window is gone. Prints one line per reading:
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
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_map>
#include <utility>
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

// The screen over a rectangle, read in one request: through shared memory where the server offers
// it (a copy of the rectangle into a segment kept for its size), otherwise over the connection.
class Grabber {
public:
    explicit Grabber(Display* display) : display_(display), shm_(XShmQueryExtension(display) == True) {}
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;
    ~Grabber() {
        release();
        if (plain_) XDestroyImage(plain_);
    }

    // The image of the rectangle, valid until the next call; null when it cannot be read.
    XImage* read(Window root, const Rect& rect) {
        if (plain_) XDestroyImage(std::exchange(plain_, nullptr));
        if (shm_ && (rect.width != width_ || rect.height != height_)) {
            release();
            shm_ = attach(rect);
        }
        if (shm_ && image_ && XShmGetImage(display_, root, image_, rect.x, rect.y, AllPlanes)) return image_;
        plain_ = XGetImage(display_, root, rect.x, rect.y, static_cast<unsigned>(rect.width),
                           static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
        return plain_;
    }

private:
    bool attach(const Rect& rect) {
        const int screen = DefaultScreen(display_);
        image_ = XShmCreateImage(display_, DefaultVisual(display_, screen),
                                 static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap, nullptr, &info_,
                                 static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height));
        if (!image_) return false;
        info_.shmid =
            shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
        if (info_.shmid < 0) return release(), false;
        info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        // Marked for removal now: the segment goes with the last process that holds it, however
        // this one ends.
        shmctl(info_.shmid, IPC_RMID, nullptr);
        info_.readOnly = False;
        if (info_.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(display_, &info_)) return release(), false;
        XSync(display_, False);
        attached_ = true;
        width_ = rect.width;
        height_ = rect.height;
        return true;
    }

    void release() {
        if (attached_) XShmDetach(display_, &info_), XSync(display_, False);
        attached_ = false;
        if (info_.shmaddr && info_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(info_.shmaddr);
        info_ = {};
        if (image_) image_->data = nullptr, XDestroyImage(image_);
        image_ = nullptr;
        width_ = height_ = 0;
    }

    Display* display_;
    bool shm_;
    bool attached_ = false;
    XShmSegmentInfo info_{};
    XImage* image_ = nullptr;
    XImage* plain_ = nullptr;
    int width_ = 0, height_ = 0;
};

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
    Grabber grabber(display);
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
        XImage* image = rect.width > 0 && rect.height > 0 ? grabber.read(root, rect) : nullptr;
        for (int ry = 0; image && ry < rect.height; ry += kRowStep) {
            const bool patch_row = (ry > rect.height * 5 / 100 && ry < rect.height * 15 / 100) ||
                                   (ry > rect.height * 45 / 100 && ry < rect.height * 55 / 100);
            for (int x = 0; x < rect.width; x += kColumnStep) {
                const unsigned long p = XGetPixel(image, x, ry) & 0x00ffffff;
                pixels.push_back(p);
                if (patch_row && x > rect.width * 2 / 100 && x < rect.width * 10 / 100) left.push_back(p);
            }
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
