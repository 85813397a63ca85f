#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Libraries opened on first use stay loaded (their GObject types cannot be unregistered), and the
// pages of their code and constants that the program touched stay mapped into it after the
// feature that needed them is over, as do the pages of the program's own embedded assets. Those
// pages are clean copies of the files: dropping the program's mappings of them loses nothing (the
// files stay in the page cache, and a later use maps them again with a minor fault), and the
// program's memory goes back down.
namespace platform::lazy {

struct PageRange {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::size_t resident_bytes = 0;
};

// The mappings of `/proc/self/smaps` text whose resident pages are all clean copies of a shared
// library or of the program's file `program` (which holds the pages' assets): read-only, private,
// backed by the program or a file whose name holds ".so", with no page of their own (Anonymous 0,
// no private dirty page). Relocated data (written once, then made read-only) has pages of its own
// and is never listed.
std::vector<PageRange> clean_library_pages(std::string_view smaps, std::string_view program);

// Drops the program's mappings of every such range; returns the resident bytes dropped. Call on
// the thread that opens libraries, while none is being opened or closed.
std::size_t drop_clean_library_pages();

}  // namespace platform::lazy
