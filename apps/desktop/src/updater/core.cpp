// The updater's steps: the loop, the check, the download, the install and the update card.
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "updater/updater.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zeduv_lib::updater {

namespace {

namespace asio = boost::asio;
namespace nt = notifications;

using platform::json::debug_quoted;

bool busy_for_check(const UpdateStatus& s) {
    return std::holds_alternative<Checking>(s) || std::holds_alternative<Downloading>(s) ||
           std::holds_alternative<Ready>(s) || std::holds_alternative<Installing>(s);
}

bool busy_for_download(const UpdateStatus& s) {
    return std::holds_alternative<Downloading>(s) || std::holds_alternative<Ready>(s) ||
           std::holds_alternative<Installing>(s);
}

// progress × 100, cut to a whole number: negative gives 0, too large the largest value.
std::uint32_t whole_percent(float progress) {
    const float percent = progress * 100.0f;
    if (!(percent > 0.0f)) return 0;
    if (percent >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(percent);
}

}  // namespace

std::string debug_text(const UpdateStatus& status) {
    return std::visit(
        [](const auto& s) -> std::string {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Idle>) return "Idle";
            else if constexpr (std::is_same_v<S, Checking>) return "Checking";
            else if constexpr (std::is_same_v<S, Available>)
                return fmt::format("Available {{ version: {} }}", debug_quoted(s.version));
            else if constexpr (std::is_same_v<S, Downloading>)
                return fmt::format("Downloading {{ version: {}, progress: {} }}", debug_quoted(s.version),
                                   s.progress ? fmt::format("Some({})", *s.progress) : std::string("None"));
            else if constexpr (std::is_same_v<S, Ready>)
                return fmt::format("Ready {{ version: {} }}", debug_quoted(s.version));
            else if constexpr (std::is_same_v<S, Installing>)
                return fmt::format("Installing {{ version: {} }}", debug_quoted(s.version));
            else return fmt::format("Error {{ message: {} }}", debug_quoted(s.message));
        },
        static_cast<const UpdateStatus::variant&>(status));
}

Updater::Updater(std::shared_ptr<UpdaterHost> host, std::chrono::seconds first_check)
    : inner_(std::make_shared<Inner>()), host_(std::move(host)), first_check_(first_check) {}

UpdateStatus Updater::status() const {
    std::lock_guard lock(inner_->mutex);
    return inner_->status;
}

void Updater::set_status(UpdateStatus status) const {
    {
        std::lock_guard lock(inner_->mutex);
        if (inner_->status == status) return;
        inner_->status = status;
    }
    if (!std::holds_alternative<Downloading>(status)) platform::log::info(kTarget, "updater: {}", debug_text(status));
    host_->emit(status);
}

asio::awaitable<void> Updater::run() const {
    co_await host_->sleep_until(host_->now() + first_check_);
    // A periodic tick, the first one at once. A tick that comes late (the previous pass was
    // still running) fires when the pass ends, and the next one is counted from it.
    auto due = host_->now();
    for (;;) {
        co_await host_->sleep_until(due);
        due = std::max(due, host_->now()) + kCheckPeriod;
        if (std::holds_alternative<Ready>(status())) {
            // No check while a downloaded update waits to be installed.
            notify(false);
        } else {
            co_await check(true);
        }
    }
}

asio::awaitable<void> Updater::check(bool notify_user) const {
    // The test and the move to Checking are one step: one check at a time.
    {
        std::lock_guard lock(inner_->mutex);
        if (busy_for_check(inner_->status)) co_return;
        inner_->status = Checking{};
    }
    host_->emit(Checking{});

    // Making the client asks the package manager how this copy was installed, which can take a
    // while on a busy machine: it runs off the loop, with the check.
    std::expected<std::shared_ptr<UpdateClient>, std::string> client =
        std::unexpected(std::string("the check did not run"));
    std::expected<std::optional<platform::update_client::Update>, std::string> found =
        std::unexpected(std::string("the check did not run"));
    co_await host_->run_blocking([&] {
        client = host_->build_client();
        if (client) found = (*client)->check();
    });
    if (!client) {
        platform::log::warn(kTarget, "updater: check failed: {}", client.error());
        set_status(Error{client.error()});
        co_return;
    }
    if (!found) {
        platform::log::warn(kTarget, "updater: check failed: {}", found.error());
        set_status(Error{found.error()});
        co_return;
    }
    if (!found->has_value()) {
        // The update found earlier, if any, stays pending.
        set_status(Idle{});
        co_return;
    }
    const auto& update = **found;
    platform::log::info(kTarget, "updater: found {} (current {})", update.version, update.current_version);
    {
        std::lock_guard lock(inner_->mutex);
        inner_->pending = Pending{update, *client};
    }
    if (host_->auto_download()) {
        co_await download(notify_user);
    } else {
        set_status(Available{update.version});
        if (notify_user) notify(false);
    }
}

asio::awaitable<void> Updater::download(bool notify_user) const {
    // The test and the move to Downloading are one step, so two downloads never overlap (one
    // failing after the other succeeded would leave Ready without a pending update).
    std::optional<Pending> pending;
    {
        std::lock_guard lock(inner_->mutex);
        if (busy_for_download(inner_->status)) co_return;
        pending = inner_->pending;
        if (pending) inner_->status = Downloading{pending->update.version, 0.0f};
    }
    if (!pending) {
        platform::log::warn(kTarget, "updater: download requested without an update");
        co_return;
    }
    const std::string version = pending->update.version;
    host_->emit(Downloading{version, 0.0f});

    std::uint64_t received = 0;
    std::uint32_t announced = 0;
    const auto on_chunk = [&](std::size_t length, std::optional<std::uint64_t> total) {
        received += length;
        if (total) {
            const float progress =
                static_cast<float>(received) / static_cast<float>(std::max<std::uint64_t>(*total, 1));
            const std::uint32_t percent = whole_percent(progress);
            if (percent == announced) return;
            announced = percent;
            set_status(Downloading{version, progress});
        } else {
            announced = 0;
            set_status(Downloading{version, std::nullopt});
        }
    };
    const auto on_finish = [] { platform::log::info(kTarget, "updater: download finished"); };
    std::expected<std::shared_ptr<const Package>, std::string> package =
        std::unexpected(std::string("the download did not run"));
    co_await host_->run_blocking([&] { package = pending->client->download(pending->update, on_chunk, on_finish); });

    if (!package) {
        platform::log::error(kTarget, "updater: download failed: {}", package.error());
        {
            std::lock_guard lock(inner_->mutex);
            inner_->pending.reset();
        }
        set_status(Error{package.error()});
        co_return;
    }
    {
        std::lock_guard lock(inner_->mutex);
        inner_->downloaded = std::move(*package);
    }
    set_status(Ready{version});
    if (notify_user) notify(true);
}

asio::awaitable<std::expected<void, std::string>> Updater::install(bool restart) const {
    std::shared_ptr<const Package> package;
    std::optional<Pending> pending;
    {
        std::lock_guard lock(inner_->mutex);
        // The package is gone whatever follows.
        package = std::exchange(inner_->downloaded, nullptr);
        pending = inner_->pending;
        if (package && pending) inner_->status = Installing{pending->update.version};
    }
    if (!package || !pending) co_return std::unexpected(std::string(kNothingToInstall));
    // Announced as set_status would; the move itself happened under the lock above, so a quit
    // that reads the status never sees Ready for a package already taken.
    const UpdateStatus installing = Installing{pending->update.version};
    platform::log::info(kTarget, "updater: {}", debug_text(installing));
    host_->emit(installing);

    std::expected<void, std::string> installed = std::unexpected(std::string("the install did not run"));
    co_await host_->run_blocking([&] { installed = pending->client->install(pending->update, *package); });
    if (!installed) {
        auto message = install_failed(installed.error());
        install_ended();
        co_return std::unexpected(std::move(message));
    }
    platform::log::info(kTarget, "updater: installed {} restart={}", pending->update.version, restart);
    if (restart) host_->restart();
    else host_->exit();
    install_ended();
    co_return std::expected<void, std::string>{};
}

std::string Updater::install_failed(std::string message) const {
    platform::log::error(kTarget, "updater: install failed: {}", message);
    {
        std::lock_guard lock(inner_->mutex);
        inner_->pending.reset();
    }
    set_status(Error{message});
    return message;
}

void Updater::install_ended() const {
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(inner_->mutex);
        waiting.swap(inner_->after_install);
    }
    for (auto& fn : waiting) fn();
}

void Updater::notify(bool force) const {
    {
        std::lock_guard lock(inner_->mutex);
        if (inner_->last_notified && !force &&
            std::chrono::duration_cast<std::chrono::seconds>(host_->now() - *inner_->last_notified) < kNotifyPeriod) {
            return;
        }
    }
    host_->spawn(notification_task());
}

asio::awaitable<void> Updater::notification_task() const {
    // Never over a reminder: ask again every minute while one is on screen.
    while (host_->reminder_on_screen()) co_await host_->sleep_until(host_->now() + kReminderRetry);
    if (co_await host_->settings_visible()) {
        platform::log::info(kTarget, "updater: settings open, skipping notification");
        co_return;
    }
    const auto current = status();
    if (!std::holds_alternative<Available>(current) && !std::holds_alternative<Ready>(current)) co_return;
    {
        std::lock_guard lock(inner_->mutex);
        inner_->last_notified = host_->now();
    }
    auto answer = co_await host_->present_card({nt::NotificationType::UpdateReady, 30});
    if (!answer) co_return;
    if (std::holds_alternative<nt::RestartNow>(*answer)) {
        // A failed install has already recorded itself.
        (void)co_await install(true);
    } else if (std::holds_alternative<nt::Download>(*answer)) {
        co_await download(true);
    }
}

void Updater::quit() const {
    bool wait_for_install = false;
    bool install_first = false;
    {
        std::lock_guard lock(inner_->mutex);
        if (std::holds_alternative<Installing>(inner_->status)) {
            // Cutting an install short could damage the installed program: end when it has.
            wait_for_install = true;
            inner_->after_install.push_back([host = host_] { host->exit(); });
        } else {
            install_first = std::holds_alternative<Ready>(inner_->status);
        }
    }
    if (wait_for_install) return;
    if (!install_first) {
        // A download under way ends with the process.
        host_->exit();
        return;
    }
    platform::log::info(kTarget, "updater: installing update before quitting");
    host_->spawn([](Updater self) -> asio::awaitable<void> {
        // On success the install has already asked the program to end.
        if (auto installed = co_await self.install(false); !installed) self.host_->exit();
    }(*this));
}

}  // namespace zeduv_lib::updater
