/*
 * Both base folders come from one lookup that takes the variable first, then a folder under HOME,
 * and the application's folder is built on the data home. Paths are only put together here; no
 * folder is created or checked.
 */
#include "platform/fs/xdg.hpp"

#include <cstdlib>

namespace platform::fs {

namespace {
std::optional<std::filesystem::path> base_home(const Environment& env, const char* variable, const char* below_home) {
    // An empty or relative value counts as unset: "rel/d" is passed over and HOME decides.
    if (auto value = env(variable); value && !value->empty() && (*value)[0] == '/')
        return std::filesystem::path(*value);
    if (auto home = env("HOME"); home && !home->empty()) return std::filesystem::path(*home) / below_home;
    return std::nullopt;
}
}  // namespace

std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::filesystem::path> data_home(const Environment& env) {
    return base_home(env, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> config_home(const Environment& env) {
    return base_home(env, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> app_data_dir(std::string_view identifier, const Environment& env) {
    auto home = data_home(env);
    if (!home) return std::nullopt;
    return *home / identifier;
}

}  // namespace platform::fs
