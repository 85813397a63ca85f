#pragma once
// A log record's target is the namespace of the code that writes it ("zeduv_data::settings",
// "zeduv_lib::onboarding"), except for the lines below: users and tests read them under a fixed
// target, wherever the code that writes them lives.

#include <string_view>

namespace zeduv_data::log_targets {

// Start-up's steps ("Zeduv {} starting …", "opening database at {}", "boot …", "loaded settings:
// {}", "starting schedulers", "schedulers started", "failed to check settings preset references:
// {}", the first "[MCP] …" line), "close_prompt called for non-reminder window {}", and every
// "panic: {}".
inline constexpr std::string_view kApp = "zeduv_lib";
// "{reminder} closed" and "{reminder} snoozed delay={}s" of the reminder-window commands.
inline constexpr std::string_view kScheduler = "zeduv_lib::scheduler";
// "migrated {} -> {}" and "failed to migrate {}: {}" when the legacy database file is moved.
inline constexpr std::string_view kLegacyDbFile = "zeduv_lib::migrations::db_file";
// "migrated schema v{} -> v{}".
inline constexpr std::string_view kSchema = "zeduv_data::migrations::schema";

}  // namespace zeduv_data::log_targets
