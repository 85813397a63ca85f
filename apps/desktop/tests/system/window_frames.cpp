// System-test helper: pictures of a window as the X server has it, one now and then for a while.
// Usage:
//   window_frames WINDOW-ID INTERVAL-MS DURATION-MS OUT-DIR
// Takes a picture of the window at once and then every INTERVAL-MS until DURATION-MS have passed
// (one picture when DURATION-MS is 0), holding them in memory so that writing them does not
// delay the next; then writes each as OUT-DIR/frame-MMMMM.png, MMMMM the milliseconds since the
// first, and prints one line per picture: the file name. A window of depth 32 keeps its alpha
// (what a compositor would blend); other windows are written opaque. While the window is not
// mapped no picture is taken. Exits 2 when the display cannot be opened or the window is gone.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Frame {
    long ms;
    int width, height;
    std::vector<std::uint8_t> rgba;
};

int ignore_errors(Display*, XErrorEvent*) { return 0; }

// 0 when the window cannot be read, 1 when it is not mapped, 2 when the frame was taken.
int grab(Display* display, Window window, Frame& frame) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return 0;
    if (attributes.map_state != IsViewable) return 1;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return 0;
    const bool alpha = attributes.depth == 32;
    frame.width = attributes.width;
    frame.height = attributes.height;
    frame.rgba.resize(static_cast<std::size_t>(frame.width) * frame.height * 4);
    std::size_t i = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            frame.rgba[i++] = static_cast<std::uint8_t>(p >> 16);
            frame.rgba[i++] = static_cast<std::uint8_t>(p >> 8);
            frame.rgba[i++] = static_cast<std::uint8_t>(p);
            frame.rgba[i++] = alpha ? static_cast<std::uint8_t>(p >> 24) : 0xff;
        }
    XDestroyImage(image);
    return 2;
}

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void chunk(std::string& out, const char* type, const std::string& body) {
    put32(out, static_cast<std::uint32_t>(body.size()));
    const std::string typed = std::string(type, 4) + body;
    out += typed;
    put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

bool write_png(const std::string& path, const Frame& frame) {
    std::string raw;
    const std::size_t stride = static_cast<std::size_t>(frame.width) * 4;
    raw.reserve((stride + 1) * frame.height);
    for (int y = 0; y < frame.height; ++y) {
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char*>(frame.rgba.data()) + y * stride, stride);
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 1) != Z_OK)
        return false;
    packed.resize(size);
    std::string header;
    put32(header, static_cast<std::uint32_t>(frame.width));
    put32(header, static_cast<std::uint32_t>(frame.height));
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: window_frames WINDOW-ID INTERVAL-MS DURATION-MS OUT-DIR\n");
        return 64;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const auto interval = std::chrono::milliseconds(std::max(1L, std::atol(argv[2])));
    const auto duration = std::chrono::milliseconds(std::atol(argv[3]));
    const std::string dir = argv[4];
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window_frames: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    std::vector<Frame> frames;
    const auto start = std::chrono::steady_clock::now();
    for (auto next = start;; next += interval) {
        Frame frame;
        frame.ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        const int taken = grab(display, window, frame);
        if (taken == 0) break;
        if (taken == 2) frames.push_back(std::move(frame));
        if (next + interval - start > duration) break;
        std::this_thread::sleep_until(next + interval);
    }
    XCloseDisplay(display);
    if (frames.empty()) return 2;
    for (const auto& frame : frames) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05ld.png", frame.ms);
        if (!write_png(dir + "/" + name, frame)) {
            std::fprintf(stderr, "window_frames: cannot write %s/%s\n", dir.c_str(), name);
            return 1;
        }
        std::printf("%s\n", name);
    }
    return 0;
}
