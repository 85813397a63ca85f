// The updater in the running program: the run time's timers and pools, the update client built
// from the application's update settings, the live settings, the card, the scheduler and the
// shell's restart and exit.
#include "updater/app_host.hpp"

#include "ipc/events.hpp"
#include "notifications/presenter.hpp"
#include "platform/async/runtime.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/on_main.hpp"
#include "scheduler/scheduler.hpp"
#include "settings/app_host.hpp"
#include "state/state.hpp"
#include "updater/update_settings.hpp"
#include "windows/window_table.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <cstdlib>

namespace zeduv_lib::updater {

namespace {

namespace asio = boost::asio;
namespace uc = platform::update_client;
using platform::shell::App;

class VerifiedBytes final : public Package {
public:
    explicit VerifiedBytes(uc::VerifiedPackage package) : package(std::move(package)) {}
    uc::VerifiedPackage package;
};

class RealClient final : public UpdateClient {
public:
    explicit RealClient(uc::Client client) : client_(std::move(client)) {}
    std::expected<std::optional<Update>, std::string> check() override { return client_.check(); }
    std::expected<std::shared_ptr<const Package>, std::string> download(
        const Update& update, const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
        const std::function<void()>& on_finish) override {
        auto got = client_.download(update, on_chunk, on_finish);
        if (!got) return std::unexpected(std::move(got.error()));
        return std::make_shared<const VerifiedBytes>(std::move(*got));
    }
    std::expected<void, std::string> install(const Update& update, const Package& package) override {
        return client_.install(update, static_cast<const VerifiedBytes&>(package).package);
    }

private:
    uc::Client client_;
};

#ifdef ZEDUV_TEST_HOOKS
// Test builds only: the update server, its certificate authority, the signing key, the package
// kind, the elevation program and the stall limit may come from the environment.
std::optional<std::string> test_override(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::optional<std::string>(value) : std::nullopt;
}
#endif

// The program as it was started: the path survives the file being replaced by an update.
std::filesystem::path own_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("/proc/self/exe") : path;
}

}  // namespace

AppUpdaterHost::AppUpdaterHost(App& app, platform::async::Runtime& runtime)
    : app_(&app), runtime_(&runtime), executable_(own_executable()) {}

UpdaterHost::Clock::time_point AppUpdaterHost::now() { return Clock::now(); }

asio::awaitable<void> AppUpdaterHost::sleep_until(Clock::time_point when) {
    asio::steady_timer timer(co_await asio::this_coro::executor, when);
    co_await timer.async_wait(asio::use_awaitable);
}

void AppUpdaterHost::spawn(asio::awaitable<void> task) { runtime_->spawn(std::move(task), "updater"); }

asio::awaitable<void> AppUpdaterHost::run_blocking(std::function<void()> work) {
    co_await runtime_->run_blocking(std::move(work));
}

uc::Config AppUpdaterHost::client_config() {
    uc::Config config{.pubkey = std::string(config::kUpdateSettings.pubkey), .current_version = ZEDUV_VERSION};
    if (!config::kUpdateSettings.endpoint.empty()) config.endpoints = {std::string(config::kUpdateSettings.endpoint)};
#ifdef ZEDUV_TEST_HOOKS
    if (auto v = test_override("ZEDUV_TEST_UPDATE_ENDPOINT")) config.endpoints = {*v};
    if (auto v = test_override("ZEDUV_TEST_UPDATE_CA")) config.ca_file = *v;
    if (auto v = test_override("ZEDUV_TEST_UPDATE_PUBKEY")) config.pubkey = *v;
    if (auto v = test_override("ZEDUV_TEST_UPDATE_INSTALLER")) config.elevate = *v;
    if (auto v = test_override("ZEDUV_TEST_UPDATE_KIND")) {
        if (*v == "deb") config.kind = uc::PackageKind::Deb;
        else if (*v == "rpm") config.kind = uc::PackageKind::Rpm;
        else config.kind = uc::PackageKind::AppImage;
    }
    if (auto v = test_override("ZEDUV_TEST_UPDATE_STALL_SECONDS"))
        config.low_speed_time = std::chrono::seconds(std::stoi(*v));
#endif
    return config;
}

bool AppUpdaterHost::has_update_server() { return !client_config().endpoints.empty(); }

std::expected<std::shared_ptr<UpdateClient>, std::string> AppUpdaterHost::build_client() {
    auto settings = client_config();
    if (settings.endpoints.empty()) return std::unexpected(std::string(config::kNoUpdateServer));
    auto client = uc::Client::build(std::move(settings));
    if (!client) return std::unexpected(std::move(client.error()));
    return std::make_shared<RealClient>(std::move(*client));
}

bool AppUpdaterHost::auto_download() { return settings::live_copy(*app_).auto_download_updates; }

void AppUpdaterHost::emit(const UpdateStatus& status) { ipc::emit(*app_, status); }

bool AppUpdaterHost::reminder_on_screen() {
    auto scheduler = try_stored<scheduler::ReminderScheduler>(*app_);
    return scheduler && scheduler->is_presenting();
}

asio::awaitable<bool> AppUpdaterHost::settings_visible() {
    auto reading = platform::shell::on_main([app = app_] {
        auto* window = app->window(windows::label(windows::AppWindow::Settings));
        return window && window->is_visible() && !window->is_minimized();
    });
    // When the main loop takes no more work the window counts as not visible.
    auto visible = co_await std::move(reading);
    co_return visible.value_or(false);
}

asio::awaitable<std::optional<notifications::UpdateNotificationAction>> AppUpdaterHost::present_card(
    notifications::Notification request) {
    auto presenting = notifications::present<notifications::UpdateNotificationAction>(*app_, request);
    auto outcome = co_await std::move(presenting);
    // A card whose page never started counts as one left unanswered.
    if (!outcome) co_return std::nullopt;
    co_return std::move(*outcome);
}

void AppUpdaterHost::restart() {
    // An AppImage restarts from its image, which now holds the new version; otherwise the program
    // file this process was started from, which the package manager replaced.
    const char* appimage = std::getenv("APPIMAGE");
    app_->restart(appimage && *appimage ? std::filesystem::path(appimage) : executable_);
}

void AppUpdaterHost::exit() { app_->quit(); }

}  // namespace zeduv_lib::updater
