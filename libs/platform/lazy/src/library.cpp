/*
 * Opens a shared library once per Library object and fills that object's function slots with the
 * addresses it finds. load() runs the opening inside the object's once flag and keeps the outcome,
 * so later callers get the same answer, a failure included, with no second attempt; load_or_exit()
 * builds on it and ends the process on failure.
 */
#include "platform/lazy/library.hpp"

#include "loader_lock.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace platform::lazy {

namespace {

std::expected<void, std::string> open_library(const Library& library) {
    // Global, as if linked: the library's own plug-ins find its symbols.
    void* handle = ::dlopen(library.soname, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        const char* why = ::dlerror();
        return std::unexpected(std::string("cannot open ") + library.soname + ": " + (why ? why : "unknown error"));
    }
    // Functions of the library's own dependencies are found through it as well.
    for (std::size_t i = 0; i < library.count; ++i) {
        void* address = ::dlsym(handle, library.symbols[i].name);
        if (!address)
            return std::unexpected(std::string(library.soname) + " has no function " + library.symbols[i].name);
        *library.symbols[i].slot = address;
    }
    return {};
}

}  // namespace

std::mutex& detail::loader_lock() {
    static std::mutex lock;
    return lock;
}

std::expected<void, std::string> load(Library& library) {
    std::call_once(library.once, [&library] {
        const std::lock_guard opening(detail::loader_lock());
        library.outcome = open_library(library);
        // The release store comes after the slots are written, so a thread that reads true with
        // acquire order also sees the slots filled.
        library.opened.store(library.outcome.has_value(), std::memory_order_release);
    });
    return library.outcome;
}

void load_or_exit(Library& library) {
    if (auto done = load(library); !done) {
        std::fprintf(stderr, "a library this feature needs is missing: %s\n", done.error().c_str());
        std::_Exit(1);
    }
}

}  // namespace platform::lazy
