#pragma once
// Stands in for the updater until it is built: always idle, every action refused, no loop;
// quitting ends the program at once.

#include "updater/updater.hpp"

namespace zeduv_lib::updater {

class StandInUpdater final : public Updater {
public:
    explicit StandInUpdater(platform::shell::App& app) : app_(&app) {}
    UpdateStatus status() override { return Idle{}; }
    boost::asio::awaitable<std::expected<void, std::string>> check() override;
    boost::asio::awaitable<std::expected<void, std::string>> download() override;
    boost::asio::awaitable<std::expected<void, std::string>> restart_to_update() override;
    void quit() override;

private:
    platform::shell::App* app_;
};

}  // namespace zeduv_lib::updater
