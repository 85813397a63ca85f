/*
 * Reads the process's own smaps text, picks the mappings whose resident pages could be read again
 * from their file, and tells the kernel to discard them. The parsing half works on views into text
 * the caller keeps alive and touches no system state, so it can be run on made-up text; the
 * dropping half supplies the real text and holds the loader lock from the reading to the last
 * discard.
 */
#include "platform/lazy/pages.hpp"

#include "loader_lock.hpp"
#include "platform/fs/files.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::lazy {

namespace {

// A mapping's header: "start-end perms offset dev inode [path]".
struct Header {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::string_view perms;
    std::string_view path;
};

// Cuts the next space-separated field off the front of `line`, so repeated calls walk through it:
// with "r-xp 00000000" the first returns "r-xp" and leaves " 00000000". An exhausted line gives an
// empty field.
std::string_view next_field(std::string_view& line) {
    const auto begin = line.find_first_not_of(' ');
    if (begin == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(begin);
    const auto end = line.find(' ');
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return field;
}

// Tells header lines from field lines: "Rss:   64 kB" has no dash in its first field and is turned
// down. The views in the result point into the text behind `line`.
std::optional<Header> parse_header(std::string_view line) {
    const std::string_view range = next_field(line);
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    Header h;
    const auto* first = range.data();
    if (std::from_chars(first, first + dash, h.start, 16).ec != std::errc{}) return std::nullopt;
    if (std::from_chars(first + dash + 1, first + range.size(), h.end, 16).ec != std::errc{}) return std::nullopt;
    h.perms = next_field(line);
    // library_text indexes the permissions up to position 3 unchecked, so the length is settled
    // here.
    if (h.perms.size() != 4) return std::nullopt;
    for (int i = 0; i < 3; ++i) next_field(line);  // offset, device, inode
    // The rest is taken whole rather than as one field, because a path may hold spaces, as in
    // "/usr/lib/liby.so (deleted)".
    const auto begin = line.find_first_not_of(' ');
    h.path = begin == std::string_view::npos ? std::string_view{} : line.substr(begin);
    return h;
}

// "Name:   123 kB" → 123 × 1024 for `name`; nothing for any other line.
std::optional<std::size_t> field_bytes(std::string_view line, std::string_view name) {
    // The colon must follow at once, so "Swap" does not match a "SwapPss:" line.
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
    line.remove_prefix(name.size() + 1);
    const std::string_view number = next_field(line);
    std::size_t kib = 0;
    if (std::from_chars(number.data(), number.data() + number.size(), kib).ec != std::errc{}) return std::nullopt;
    return kib * 1024;
}

bool library_text(const Header& h, std::string_view program) {
    const bool file = h.path.starts_with('/') && !h.path.ends_with("(deleted)") &&
                      (h.path.find(".so") != std::string_view::npos || (!program.empty() && h.path == program));
    return file && h.perms[0] == 'r' && h.perms[1] == '-' && h.perms[3] == 'p';
}

}  // namespace

std::vector<PageRange> clean_library_pages(std::string_view smaps, std::string_view program) {
    std::vector<PageRange> ranges;
    std::optional<Header> current;
    // `own` may count one page under two fields; only zero or not zero matters.
    std::size_t rss = 0, own = 0;
    // A mapping can be judged only when its fields have all been read, that is, at the next header
    // or at the end of the text.
    const auto finish = [&] {
        if (current && library_text(*current, program) && rss > 0 && own == 0)
            ranges.push_back(PageRange{current->start, current->end, rss});
        current.reset();
        rss = own = 0;
    };
    while (!smaps.empty()) {
        const auto newline = smaps.find('\n');
        const std::string_view line = smaps.substr(0, newline);
        smaps.remove_prefix(newline == std::string_view::npos ? smaps.size() : newline + 1);
        if (auto header = parse_header(line)) {
            finish();
            current = header;
            continue;
        }
        if (auto bytes = field_bytes(line, "Rss")) rss = *bytes;
        // Pages of the mapping's own (copied on write, or swapped out) would be lost.
        else if (auto anon = field_bytes(line, "Anonymous")) own += *anon;
        else if (auto dirty = field_bytes(line, "Private_Dirty")) own += *dirty;
        else if (auto swapped = field_bytes(line, "Swap")) own += *swapped;
    }
    finish();
    return ranges;
}

std::size_t drop_all_clean_library_pages() {
    // The main thread's id is the process's.
    if (::gettid() != ::getpid()) {
        std::fputs("drop_all_clean_library_pages called off the main thread\n", stderr);
        std::abort();
    }
    const std::lock_guard opening(detail::loader_lock());
    const auto text = platform::fs::read_file("/proc/self/smaps");
    if (!text) return 0;
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    std::size_t dropped = 0;
    // Without a program path only ".so" mappings qualify.
    for (const PageRange& range : clean_library_pages(*text, error ? std::string() : program.string())) {
        if (::madvise(reinterpret_cast<void*>(range.start), range.end - range.start, MADV_DONTNEED) == 0)
            dropped += range.resident_bytes;
    }
    return dropped;
}

}  // namespace platform::lazy
