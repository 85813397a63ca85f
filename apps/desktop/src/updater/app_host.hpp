#pragma once
// The updater's host in the running program.

#include "updater/updater.hpp"

#include <filesystem>

namespace platform::async {
class Runtime;
}

namespace zeduv_lib::updater {

class AppUpdaterHost final : public UpdaterHost {
public:
    AppUpdaterHost(platform::shell::App& app, platform::async::Runtime& runtime);

    Clock::time_point now() override;
    boost::asio::awaitable<void> sleep_until(Clock::time_point when) override;
    void spawn(boost::asio::awaitable<void> task) override;
    boost::asio::awaitable<void> run_blocking(std::function<void()> work) override;
    std::expected<std::shared_ptr<UpdateClient>, std::string> build_client() override;
    bool auto_download() override;
    void emit(const UpdateStatus& status) override;
    bool reminder_on_screen() override;
    boost::asio::awaitable<bool> settings_visible() override;
    boost::asio::awaitable<std::optional<notifications::UpdateNotificationAction>> present_card(
        notifications::Notification request) override;
    void restart() override;
    void exit() override;

    // The update client's settings: the application's, or in test builds what the environment overrides.
    static platform::update_client::Config client_config();
    // False in a build made without an update server (and no test override).
    static bool has_update_server();

private:
    platform::shell::App* app_;
    platform::async::Runtime* runtime_;
    std::filesystem::path executable_;
};

}  // namespace zeduv_lib::updater
