#pragma once
// Stands in for the updater until it is built: always idle, every action refused, no loop.

#include "updater/updater.hpp"

namespace zeduv_lib::updater {

class StandInUpdater final : public Updater {
public:
    UpdateStatus status() override { return Idle{}; }
    boost::asio::awaitable<std::expected<void, std::string>> check() override;
    boost::asio::awaitable<std::expected<void, std::string>> download() override;
    boost::asio::awaitable<std::expected<void, std::string>> restart_to_update() override;
};

}  // namespace zeduv_lib::updater
