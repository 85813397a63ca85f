/*
 * Adapts the shell's application object to the host interface that the bridge calls. Events,
 * identity and main-loop work are forwarded to the application or platform helpers, while the
 * executor comes from the run time in the state store. The host keeps a plain pointer, so the
 * application must outlive it.
 */
#include "mcp/host.hpp"

#include "platform/async/runtime.hpp"
#include "platform/fs/xdg.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/on_main.hpp"
#include "state/state.hpp"

namespace zeduv_lib::mcp {

DesktopHost::DesktopHost(platform::shell::App& app) : app_(&app) {}

void DesktopHost::emit(std::string_view event, std::string payload_json) {
    // With exceptions turned off, bad JSON gives a discarded value; the event is then logged and
    // dropped, and the caller is not told.
    auto payload = nlohmann::json::parse(payload_json, nullptr, false);
    if (payload.is_discarded()) {
        platform::log::error("zeduv_lib::mcp", "event {} not sent: its payload is not JSON", event);
        return;
    }
    app_->emit({.name = std::string(event), .payload = std::move(payload)});
}

std::string DesktopHost::identifier() const { return app_->identifier(); }
std::string DesktopHost::package_name() const { return app_->config().name; }
std::string DesktopHost::package_version() const { return app_->config().version; }

std::expected<std::filesystem::path, std::string> DesktopHost::app_data_dir() const {
    auto dir = platform::fs::app_data_dir(app_->identifier());
    if (!dir) return std::unexpected(std::string("failed to resolve the application data directory"));
    return *dir;
}

boost::asio::any_io_executor DesktopHost::executor() {
    // The run time must already be in the state store when this is called.
    return stored<std::shared_ptr<platform::async::Runtime>>(*app_)->executor();
}

std::expected<void, std::string> DesktopHost::run_on_main_thread(std::function<void()> task) {
    return platform::shell::queue_on_main(std::move(task));
}

platform::shell::App& app_of(const toolgate::AppHandle& handle) {
    // The cast is unchecked: it holds only for handles whose host is a DesktopHost, as the one
    // made in the plugin's setup is.
    return static_cast<const DesktopHost&>(*handle).app();
}

}  // namespace zeduv_lib::mcp
