#pragma once
// What a page sees of the shell itself, for the pages' typed bindings: the bridge object that
// src/bridge.js puts on `window.__ZEDUV_IPC__`, and the shell's own commands the pages call with
// their arguments and answers. The built-in command table checks at compile time that it serves
// every command listed here.

#include <array>
#include <span>
#include <string_view>

namespace platform::shell {

// The JSON kinds the shell's own commands take and answer.
enum class PageValue { Null, Boolean, Number, String };

struct PageArg {
    std::string_view name;
    PageValue type;
    bool optional = false;
};

struct PageCommand {
    std::string_view key;
    std::span<const PageArg> args;
    PageValue result;
};

namespace page_args {
inline constexpr std::array<PageArg, 3> kLog = {{
    {"level", PageValue::Number},  // 1 trace, 2 debug, 3 info, 4 warn, 5 error
    {"message", PageValue::String},
    {"location", PageValue::String, true},
}};
inline constexpr std::array<PageArg, 1> kPainted = {{{"id", PageValue::Number}}};
inline constexpr std::array<PageArg, 1> kOpenUrl = {{{"url", PageValue::String}}};
inline constexpr std::array<PageArg, 1> kKeepNotes = {{{"notes", PageValue::String}}};
}  // namespace page_args

// The shell's own commands that the pages call. The others (events, the operating system's
// details, the window's title) are reached through the bridge object or not at all.
inline constexpr std::array<PageCommand, 14> kPageCommands = {{
    {"plugin:app|version", {}, PageValue::String},
    {"plugin:app|name", {}, PageValue::String},
    {"plugin:log|log", page_args::kLog, PageValue::Null},
    {"plugin:window|close", {}, PageValue::Null},
    {"plugin:window|maximize", {}, PageValue::Null},
    {"plugin:window|unmaximize", {}, PageValue::Null},
    {"plugin:window|toggle_maximize", {}, PageValue::Null},
    {"plugin:window|is_maximized", {}, PageValue::Boolean},
    {"plugin:window|is_visible", {}, PageValue::Boolean},
    {"plugin:window|start_dragging", {}, PageValue::Null},
    {"plugin:window|painted", page_args::kPainted, PageValue::Null},
    {"plugin:window|keep_notes", page_args::kKeepNotes, PageValue::Null},
    {"plugin:window|notes", {}, PageValue::String},
    {"plugin:opener|open_url", page_args::kOpenUrl, PageValue::Null},
}};

// A member of the bridge object in TypeScript: its name (with its parameters for a method) and its
// type (a method's answer).
struct BridgeMember {
    std::string_view name;
    std::string_view type;
};

// The bridge object that src/bridge.js puts on `window.__ZEDUV_IPC__` (`EventRecord` is the pages'
// record of a delivered event), and the channel object it makes. Change them with the script.
inline constexpr std::array<BridgeMember, 6> kBridge = {{
    {"invoke(command: string, args?: unknown)", "Promise<unknown>"},
    {"listen(event: string, handler: (event: EventRecord<unknown>) => void)", "Promise<() => Promise<void>>"},
    {"emit(event: string, payload?: unknown)", "Promise<void>"},
    {"channel(onmessage: (message: unknown) => void)", "BridgeChannel"},
    {"readonly label", "string"},
    {"readonly os", "string"},
}};
inline constexpr std::array<BridgeMember, 4> kBridgeChannel = {{
    {"readonly id", "number"},
    {"onmessage", "(message: unknown) => void"},
    {"close()", "void"},
    {"toJSON()", "string"},
}};

}  // namespace platform::shell
