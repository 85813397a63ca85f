#pragma once
// Facts fixed when the program was built.

namespace zeduv_lib::build_info {

inline constexpr const char* kVersion = ZEDUV_VERSION;
inline constexpr const char* kOs = "linux";
inline constexpr const char* kArch = "x86_64";
#ifdef NDEBUG
inline constexpr bool kDebug = false;
#else
inline constexpr bool kDebug = true;
#endif

}  // namespace zeduv_lib::build_info
