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

// Drops the program's mappings of every such range of the whole process, not only of the libraries
// opened lazily: libc, GTK, WebKit and what it brought in, the GL driver and the program itself.
// Returns the resident bytes dropped. Pages that are in use come back with a minor fault.
//
// Must run on the main thread (anything else ends the program): a mapping read from smaps as clean
// may be replaced before the drop by one that another thread is writing, such as the relocations
// of a library being opened. The libraries opened here (see library.hpp) wait for the drop, or it
// for them; GTK and GIO open their modules on the main thread.
std::size_t drop_all_clean_library_pages();

}  // namespace platform::lazy
