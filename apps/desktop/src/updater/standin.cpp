/*
 * Refuses the three update actions with one shared error text, delivered as a result rather than
 * thrown, and passes quitting to the app.
 */
#include "updater/standin.hpp"

#include "platform/shell/app.hpp"

namespace zeduv_lib::updater {

namespace {
constexpr std::string_view kNotBuilt = "not available in this build";
}

// Waits for nothing, yet the caller gets the refusal only by awaiting the returned task.
boost::asio::awaitable<std::expected<void, std::string>> StandInUpdater::check() {
    co_return std::unexpected(std::string(kNotBuilt));
}
boost::asio::awaitable<std::expected<void, std::string>> StandInUpdater::download() {
    co_return std::unexpected(std::string(kNotBuilt));
}
boost::asio::awaitable<std::expected<void, std::string>> StandInUpdater::restart_to_update() {
    co_return std::unexpected(std::string(kNotBuilt));
}

// Nothing is ever downloaded: the program ends with status 0.
void StandInUpdater::quit() { app_->quit(); }

}  // namespace zeduv_lib::updater
