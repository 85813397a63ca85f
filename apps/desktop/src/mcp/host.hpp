#pragma once
// The bridge's view of the running program: events to every window, the application's identity
// and data directory, the shared run time, and the main loop. Tools reach the application and its
// state store through `app_of`.

#include "platform/shell/app.hpp"
#include "toolgate/host.hpp"

namespace zeduv_lib::mcp {

class DesktopHost final : public toolgate::Host {
public:
    explicit DesktopHost(platform::shell::App& app);

    void emit(std::string_view event, std::string payload_json) override;
    std::string identifier() const override;
    std::string package_name() const override;
    std::string package_version() const override;
    std::expected<std::filesystem::path, std::string> app_data_dir() const override;
    boost::asio::any_io_executor executor() override;
    std::expected<void, std::string> run_on_main_thread(std::function<void()> task) override;

    platform::shell::App& app() const { return *app_; }

private:
    platform::shell::App* app_;
};

// The application behind a handle that the bridge passes to a tool.
platform::shell::App& app_of(const toolgate::AppHandle& handle);

}  // namespace zeduv_lib::mcp
