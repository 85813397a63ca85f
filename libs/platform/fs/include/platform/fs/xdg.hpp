#pragma once
// The user's base folders by the XDG rules: a variable holding an absolute path wins, else the
// folder under $HOME. Nothing when neither is usable.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::fs {

// Reads one environment variable; tests give their own.
using Environment = std::function<std::optional<std::string>(const char* name)>;
// The process's environment.
std::optional<std::string> process_environment(const char* name);

// $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> data_home(const Environment& env = process_environment);
// $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> config_home(const Environment& env = process_environment);
// The application's own folder under the data home.
std::optional<std::filesystem::path> app_data_dir(std::string_view identifier,
                                                  const Environment& env = process_environment);

}  // namespace platform::fs
