/*
 * Stores and returns one text per window label for two page commands. Both take the label from the
 * calling window rather than from an argument, so a page cannot name another window's entry. They
 * reach the same store, held in the application's managed state, and a load before the first save
 * creates it empty.
 */
#include "page_state/page_state.hpp"

#include <fmt/format.h>

namespace zeduv_lib::page_state {

std::expected<void, std::string> PageStates::save(const std::string& label, std::string state) {
    // 65536 bytes still pass; 65537 are refused before the map is touched.
    if (state.size() > kMaxStateBytes)
        return std::unexpected(
            fmt::format("page state of {} bytes is over the limit of {}", state.size(), kMaxStateBytes));
    states_[label] = std::move(state);
    return {};
}

std::optional<std::string> PageStates::load(const std::string& label) const {
    const auto found = states_.find(label);
    // A saved empty text is found and returned as such; only a label never saved gives nullopt.
    if (found == states_.end()) return std::nullopt;
    return found->second;
}

namespace {

// Made on first use; both commands run on the main thread, so no other thread reaches it.
PageStates& states(platform::shell::App& app) {
    if (auto* kept = app.try_state<PageStates>()) return *kept;
    app.manage(PageStates{});
    // Asked for again because the temporary was handed over: the reference must be to the managed
    // object.
    return *app.try_state<PageStates>();
}

std::expected<void, std::string> page_state_save(platform::shell::App& app, ipc::CallingWindow window,
                                                 std::string state) {
    return states(app).save(window.label, std::move(state));
}

std::optional<std::string> page_state_load(platform::shell::App& app, ipc::CallingWindow window) {
    return states(app).load(window.label);
}

}  // namespace

void register_commands(ipc::CommandTable& commands, ipc::EventRegistry&) {
    using ipc::args;
    commands.on_main("page_state_save", args("state"), &page_state_save,
                     " Keeps the calling window's page state (a JSON text) while its view is released.");
    commands.on_main("page_state_load", args(), &page_state_load,
                     " The calling window's kept page state, or null before its first save.");
}

}  // namespace zeduv_lib::page_state
