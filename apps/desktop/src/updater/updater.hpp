#pragma once
// The updater as the rest of the core sees it: the current update status, the three actions the
// settings window starts, and the background loop that checks for updates. The state store holds
// it as `Service<Updater>`; `start` stores it and starts its loop. Until the updater is built,
// `start` stores the stand-in of standin.hpp.

#include "platform/json/describe.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace platform::shell {
class App;
}
namespace zeduv_lib::ipc {
class CommandTable;
class EventRegistry;
}  // namespace zeduv_lib::ipc

namespace zeduv_lib::updater {

struct Idle {};
struct Checking {};
struct Available {
    std::string version;
};
struct Downloading {
    std::string version;
    std::optional<float> progress;
};
struct Ready {
    std::string version;
};
struct Installing {
    std::string version;
};
struct Error {
    std::string message;
};

// Where the updater stands; `version` is the offered version, not the running one.
struct UpdateStatus : std::variant<Idle, Checking, Available, Downloading, Ready, Installing, Error> {
    static constexpr std::string_view kTypeName = "UpdateStatus";
    using variant::variant;
};

class Updater {
public:
    virtual ~Updater() = default;
    // `updater_status`. Main thread.
    virtual UpdateStatus status() = 0;
    // `updater_check`, `updater_download`, `updater_restart_to_update`: tasks on the run time.
    virtual boost::asio::awaitable<std::expected<void, std::string>> check() = 0;
    virtual boost::asio::awaitable<std::expected<void, std::string>> download() = 0;
    virtual boost::asio::awaitable<std::expected<void, std::string>> restart_to_update() = 0;
    // The end of the program: installs a downloaded update first when one is ready, then ends
    // the program with status 0. Returns at once.
    virtual void quit() = 0;
};

// Stores the updater and starts its loop in the background.
void start(platform::shell::App& app);

// The end of the program, as the tray's quit asks for it: the stored updater's `quit`.
void quit(platform::shell::App& app);

// The four updater commands; "update-status".
void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events);

#ifdef ZEDUV_TEST_HOOKS
// Commands through which the system tests look inside (none yet); not in the pages' bindings.
void register_test_commands(ipc::CommandTable& commands);
#endif

}  // namespace zeduv_lib::updater

namespace platform::json {

template <>
inline const auto description<zeduv_lib::updater::UpdateStatus> = variants<zeduv_lib::updater::UpdateStatus>(
    "UpdateStatus", "zeduv_lib::updater",
    unit_variant<zeduv_lib::updater::Idle>("Idle").doc(" Up to date, or not checked yet."),
    unit_variant<zeduv_lib::updater::Checking>("Checking"),
    struct_variant<zeduv_lib::updater::Available>("Available", field("version", &zeduv_lib::updater::Available::version))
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
