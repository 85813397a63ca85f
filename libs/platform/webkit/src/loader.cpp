/*
 * Sets the macros for define.inc, so they must precede it; both functions then hand the library
 * object to platform::lazy.
 */
#include "platform/webkit/loader.hpp"

#define PLATFORM_LAZY_NAME webkit
#define PLATFORM_LAZY_SONAME "libwebkit2gtk-4.1.so.0"
#define PLATFORM_LAZY_SYMBOLS "webkit_symbols.inc"
#include "platform/lazy/define.inc"

namespace platform::webkit {

std::expected<void, std::string> load() { return lazy::load(platform_lazy_library_webkit()); }

bool loaded() { return lazy::loaded(platform_lazy_library_webkit()); }

}  // namespace platform::webkit
