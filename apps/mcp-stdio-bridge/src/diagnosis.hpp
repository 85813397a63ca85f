#pragma once
// Why Zeduv's MCP server cannot be reached, said so that the user knows what to do: Zeduv is
// not running, it runs with its server off, it runs with another data folder than the bridge
// looks in, or the discovery file was left by a Zeduv that ended without stopping its server.
// Whether Zeduv runs is asked of the session bus (its application identifier is a bus name
// there); whether the file's process lives, of the system.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace stdio_bridge {

// What is known of the situation; each question is a function so that tests give their own.
struct Probe {
    // The process that owns the application's name on the session bus: the outer nothing when
    // there is no session bus to ask, the inner nothing when nobody owns the name.
    std::function<std::optional<std::optional<pid_t>>()> bus_owner;
    // Whether a process with this id runs.
    std::function<bool(pid_t)> alive;
    // The data folder of the application as that process sees it (from its environment), when
    // it can be read.
    std::function<std::optional<std::filesystem::path>(pid_t)> data_dir_of;
};

// The probe of this system for the application `app_id`.
Probe system_probe(std::string app_id);

// The discovery file the bridge found, when there was one and its server did not answer.
struct StaleFile {
    std::filesystem::path path;
    pid_t pid = 0;
    std::string url;
};

// The text for a client and standard error. `data_dir` is the application's data folder as the
// bridge sees it; `file` the discovery file whose server did not answer (none: there was none).
std::string explain(const Probe& probe, const std::filesystem::path& data_dir, const std::optional<StaleFile>& file);

}  // namespace stdio_bridge
