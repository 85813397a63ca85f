#pragma once
// The fixed description of the application compiled into the program: product data, the
// windows the shell creates at start, the capability grants of the pages, and the embedded
// front-end assets. Nothing here is read from disk or changes at run time.

#include "platform/shell/app.hpp"
#include "windows/window_table.hpp"

#include <string_view>
#include <vector>

namespace zeduv_lib::config {

inline constexpr std::string_view kProductName = "Zeduv";
inline constexpr std::string_view kVersion = ZEDUV_VERSION;
inline constexpr std::string_view kIdentifier = "com.zeduv.app";
// Pages load from "zeduv://localhost/".
inline constexpr std::string_view kScheme = "zeduv";

// The windows of the window table created at start, in creation order.
std::vector<platform::shell::WindowConfig> windows();

// The capability grants: which window may call which plugin command, and the link opener's scope.
platform::shell::Grants grants();

// The front end's files, built from the UI's output folder when the program is built.
platform::shell::AssetTable embedded_assets();

}  // namespace zeduv_lib::config
