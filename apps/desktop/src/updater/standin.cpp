#include "updater/standin.hpp"

namespace zeduv_lib::updater {

namespace {
constexpr std::string_view kNotBuilt = "not available in this build";
}

boost::asio::awaitable<std::expected<void, std::string>> StandInUpdater::check() {
    co_return std::unexpected(std::string(kNotBuilt));
}
boost::asio::awaitable<std::expected<void, std::string>> StandInUpdater::download() {
    co_return std::unexpected(std::string(kNotBuilt));
}
boost::asio::awaitable<std::expected<void, std::string>> StandInUpdater::restart_to_update() {
    co_return std::unexpected(std::string(kNotBuilt));
}

}  // namespace zeduv_lib::updater
