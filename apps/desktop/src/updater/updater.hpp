#pragma once
// The updater: thirty seconds after start and then every six hours it asks the update server
// whether a newer version is offered, downloads it (automatically or when asked), keeps the
// verified package in memory, offers it on the notification card at most once a day, and
// installs it on request or when the program quits. Every step is reported as an `UpdateStatus`,
// announced to the pages as "update-status".
//
// `Updater` is a cheap handle; every copy shares one state. What it needs of the rest of the
// program (time, the update client, the settings, the card, the shell) comes through an
// `UpdaterHost`, so that the whole behaviour runs in tests against a virtual clock.

#include "notifications/notification.hpp"
#include "platform/json/describe.hpp"
#include "platform/update_client/client.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::shell {
class App;
}
namespace zeduv_lib::ipc {
class CommandTable;
class EventRegistry;
}  // namespace zeduv_lib::ipc

namespace zeduv_lib::updater {

inline constexpr std::string_view kTarget = "zeduv_lib::updater";

struct Idle {
    bool operator==(const Idle&) const = default;
};
struct Checking {
    bool operator==(const Checking&) const = default;
};
struct Available {
    std::string version;
    bool operator==(const Available&) const = default;
};
struct Downloading {
    std::string version;
    std::optional<float> progress;
    bool operator==(const Downloading&) const = default;
};
struct Ready {
    std::string version;
    bool operator==(const Ready&) const = default;
};
struct Installing {
    std::string version;
    bool operator==(const Installing&) const = default;
};
struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};

// Where the updater stands; `version` is the offered version, not the running one.
struct UpdateStatus : std::variant<Idle, Checking, Available, Downloading, Ready, Installing, Error> {
    static constexpr std::string_view kTypeName = "UpdateStatus";
    using variant::variant;
};

// The form the log shows: `Available { version: "1.4.0" }`, `Error { message: "..." }`.
std::string debug_text(const UpdateStatus& status);

// A downloaded package whose signature was verified; what it holds is the client's.
class Package {
public:
    virtual ~Package() = default;
};

// The update client as the updater uses it. Every operation blocks its thread.
class UpdateClient {
public:
    using Update = platform::update_client::Update;
    virtual ~UpdateClient() = default;
    // The offered update, nothing when none is newer, or the failure's text.
    virtual std::expected<std::optional<Update>, std::string> check() = 0;
    // The package, verified. `on_chunk` gets every piece's length and the total length when the
    // server sent one; `on_finish` runs once when the last piece arrived, before verification.
    virtual std::expected<std::shared_ptr<const Package>, std::string> download(
        const Update& update, const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
        const std::function<void()>& on_finish) = 0;
    virtual std::expected<void, std::string> install(const Update& update, const Package& package) = 0;
};

// What the updater needs of the program around it.
class UpdaterHost {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~UpdaterHost() = default;
    virtual Clock::time_point now() = 0;
    virtual boost::asio::awaitable<void> sleep_until(Clock::time_point when) = 0;
    // Starts a task of its own on the run time.
    virtual void spawn(boost::asio::awaitable<void> task) = 0;
    // Runs blocking work (a transfer, an install) off the run time's workers and waits for it.
    virtual boost::asio::awaitable<void> run_blocking(std::function<void()> work) = 0;
    // A client built from the update settings, or why none can be built.
    virtual std::expected<std::shared_ptr<UpdateClient>, std::string> build_client() = 0;
    // The setting `auto_download_updates`.
    virtual bool auto_download() = 0;
    // Announces "update-status"; a failure is ignored.
    virtual void emit(const UpdateStatus& status) = 0;
    // True while a reminder is on screen.
    virtual bool reminder_on_screen() = 0;
    // True while the settings window is shown and not minimised.
    virtual boost::asio::awaitable<bool> settings_visible() = 0;
    // The update card; the user's answer, or nothing (time-out, no window).
    virtual boost::asio::awaitable<std::optional<notifications::UpdateNotificationAction>> present_card(
        notifications::Notification request) = 0;
    // Restarts the program into the installed update; ends the program with status 0.
    virtual void restart() = 0;
    virtual void exit() = 0;
};

class Updater {
public:
    using Clock = UpdaterHost::Clock;
    static constexpr std::chrono::seconds kFirstCheck{30};
    static constexpr std::chrono::seconds kCheckPeriod{21600};
    static constexpr std::chrono::seconds kNotifyPeriod{86400};
    static constexpr std::chrono::seconds kReminderRetry{60};
    static constexpr std::string_view kNothingToInstall = "No downloaded update to install";

    // `first_check`: how long after start the loop checks first.
    explicit Updater(std::shared_ptr<UpdaterHost> host, std::chrono::seconds first_check = kFirstCheck);

    UpdateStatus status() const;
    // Stores and announces a changed status (logged unless downloading); the same status again
    // does nothing.
    void set_status(UpdateStatus status) const;

    // The periodic loop; never ends.
    boost::asio::awaitable<void> run() const;
    boost::asio::awaitable<void> check(bool notify) const;
    boost::asio::awaitable<void> download(bool notify) const;
    // Installs the downloaded package, then restarts (`restart`) or ends the program. The error
    // is "No downloaded update to install" or the install's failure.
    boost::asio::awaitable<std::expected<void, std::string>> install(bool restart) const;
    std::string install_failed(std::string message) const;
    // Offers the update on the card unless one was offered within a day (`force` skips that).
    void notify(bool force) const;
    // The end of the program from the tray: a ready update is installed first, a running install
    // is waited for; the program ends with status 0 either way.
    void quit() const;

private:
    struct Pending {
        platform::update_client::Update update;
        std::shared_ptr<UpdateClient> client;
    };
    struct Inner {
        mutable std::mutex mutex;
        UpdateStatus status = Idle{};
        std::optional<Pending> pending;
        std::shared_ptr<const Package> downloaded;
        std::optional<Clock::time_point> last_notified;
        // Run once the install under way has ended (the tray's quit waits for it).
        std::vector<std::function<void()>> after_install;
    };

    boost::asio::awaitable<void> notification_task() const;
    void install_ended() const;

    std::shared_ptr<Inner> inner_;
    std::shared_ptr<UpdaterHost> host_;
    std::chrono::seconds first_check_;
};

// Stores the updater and starts its loop.
void start(platform::shell::App& app);

// The end of the program, as the tray's quit asks for it.
void quit(platform::shell::App& app);

// The four updater commands; "update-status".
void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events);

}  // namespace zeduv_lib::updater

namespace platform::json {

template <>
inline const auto description<zeduv_lib::updater::UpdateStatus> =
    variants<zeduv_lib::updater::UpdateStatus>(
        "UpdateStatus", "zeduv_lib::updater",
        unit_variant<zeduv_lib::updater::Idle>("Idle").doc(" Up to date, or not checked yet."),
        unit_variant<zeduv_lib::updater::Checking>("Checking"),
        struct_variant<zeduv_lib::updater::Available>("Available",
                                                      field("version", &zeduv_lib::updater::Available::version))
            .doc(" Found, waiting for the user to download it (auto-download is off)."),
        struct_variant<zeduv_lib::updater::Downloading>("Downloading",
                                                        field("version", &zeduv_lib::updater::Downloading::version),
                                                        field("progress", &zeduv_lib::updater::Downloading::progress))
            .doc(" `progress` is 0–1, `None` when the server sends no content length."),
        struct_variant<zeduv_lib::updater::Ready>("Ready", field("version", &zeduv_lib::updater::Ready::version))
            .doc(" Downloaded and verified; restart to apply."),
        struct_variant<zeduv_lib::updater::Installing>("Installing",
                                                       field("version", &zeduv_lib::updater::Installing::version)),
        struct_variant<zeduv_lib::updater::Error>("Error", field("message", &zeduv_lib::updater::Error::message)))
        .tag("state")
        .rename_all(Case::Kebab)
        .doc(" Emitted to the frontend as an event whenever it changes.");

}  // namespace platform::json
