// The breathing-library commands of the table. Placeholders until the library lands: the lead
// points each line at its body (`library::find_preset_by_id` and so on), keeping the names,
// argument names, order and doc text.
#include "ipc/builder.hpp"

namespace zeduv_lib::ipc {

namespace {
using Json = nlohmann::json;
const std::string kNotBuilt = "not available in this build";

std::optional<Json> pop_queued_breathing_pattern_placeholder() { return std::nullopt; }
asio::awaitable<std::expected<Json, std::string>> find_by_id_placeholder(std::int32_t) { co_return std::unexpected(kNotBuilt); }
asio::awaitable<std::expected<std::vector<Json>, std::string>> find_all_placeholder() { co_return std::vector<Json>{}; }
asio::awaitable<std::expected<Json, std::string>> create_placeholder(Json) { co_return std::unexpected(kNotBuilt); }
asio::awaitable<std::expected<void, std::string>> update_placeholder(Json) { co_return std::unexpected(kNotBuilt); }
asio::awaitable<std::expected<void, std::string>> delete_placeholder(std::int32_t) { co_return std::unexpected(kNotBuilt); }
}  // namespace

void register_library_commands(CommandTable& commands) {
    commands.on_main("pop_queued_breathing_pattern", args(), &pop_queued_breathing_pattern_placeholder,
                     " Takes the next queued breathing session pattern if any.");
    commands.as_task("breath_cycle_preset_find_by_id", args("id"), &find_by_id_placeholder);
    commands.as_task("breath_cycle_preset_find_all", args(), &find_all_placeholder);
    commands.as_task("breath_cycle_preset_create", args("entity"), &create_placeholder);
    commands.as_task("breath_cycle_preset_update", args("entity"), &update_placeholder);
    commands.as_task("breath_cycle_preset_delete", args("id"), &delete_placeholder);
    commands.as_task("playlist_find_by_id", args("id"), &find_by_id_placeholder);
    commands.as_task("playlist_find_all", args(), &find_all_placeholder);
    commands.as_task("playlist_create", args("entity"), &create_placeholder);
    commands.as_task("playlist_update", args("entity"), &update_placeholder);
    commands.as_task("playlist_delete", args("id"), &delete_placeholder);
}

}  // namespace zeduv_lib::ipc
