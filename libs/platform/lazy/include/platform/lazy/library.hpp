#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <mutex>
#include <string>

// A shared library the program calls but does not link: every function it calls gets a hidden
// definition in the program, a trampoline that jumps through a pointer filled in when the
// library is opened. The library is opened by `load`, or by the first call of any of its
// functions (the trampoline keeps the caller's arguments across the load). Large libraries
// that only some features need thus cost nothing at start.
//
// A library is declared in a source file of its own:
//   #define PLATFORM_LAZY_NAME curl                 // an identifier
//   #define PLATFORM_LAZY_SONAME "libcurl.so.4"
//   #define PLATFORM_LAZY_SYMBOLS "curl_symbols.inc" // X(function) lines
//   #include "platform/lazy/define.inc"
// which defines `platform::lazy::Library& platform_lazy_library_curl()`. A function that is
// called but not listed fails at link time.
namespace platform::lazy {

struct Symbol {
    const char* name;
    void** slot;
};

struct Library {
    const char* soname;
    const Symbol* symbols;
    std::size_t count;
    std::once_flag once{};
    std::expected<void, std::string> outcome{};
    std::atomic<bool> opened{false};
};

// Opens the library and resolves every listed function; later calls return the first result.
// Thread-safe.
std::expected<void, std::string> load(Library& library);

// Whether the library has been opened.
inline bool loaded(const Library& library) { return library.opened.load(std::memory_order_acquire); }

// Opens the library or ends the program with the reason: the trampolines' fallback.
void load_or_exit(Library& library);

}  // namespace platform::lazy
