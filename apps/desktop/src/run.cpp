#include "run.hpp"

#include "app_config.hpp"
#include "build_info.hpp"
#include "data/library.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/app.hpp"
#include "settings/app_host.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

namespace zeduv_lib {

namespace {
constexpr std::string_view kTarget = "zeduv_lib";

using platform::shell::App;
using platform::shell::Invoke;

// The logger writes under the data directory; it starts with the primary instance only, so a
// second launch leaves no trace in the running instance's log.
void start_logger(App& app) {
    platform::log::Config config;
    if (auto dir = platform::shell::resolve_data_dir(app.identifier())) config.directory = *dir / "logs";
    platform::log::init(std::move(config));
}

[[noreturn]] void fatal(std::string_view message) {
    platform::log::error(kTarget, "panic: {}", message);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::exit(101);
}

void setup_app(App& app) {
    platform::log::info(kTarget, "Zeduv {} starting (os={} arch={} debug={})", build_info::kVersion, build_info::kOs,
                        build_info::kArch, build_info::kDebug);
    const auto dir = platform::shell::resolve_data_dir(app.identifier());
    if (!dir) fatal("failed to resolve app data dir");
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) fatal(fmt::format("failed to create app data dir: {}", ec.message()));
    if (auto opened = data::open_database(app, *dir); !opened) fatal(opened.error());
    settings::install(app);
    data::setup_library(app);
}

// Closing any window only hides it: the page and its state live on, the program stays in the tray.
void handle_window_event(App&, platform::shell::Window& window, platform::shell::WindowEvent& event) {
    if (event.kind == platform::shell::WindowEvent::Kind::CloseRequested) {
        window.hide();
        event.prevent_close();
    }
}

#ifdef ZEDUV_TEST_HOOKS
// Test builds only: commands and events through which the system tests drive the shell.
struct TestHooks {
    std::optional<platform::shell::Channel> kept;
};

bool test_command(App& app, Invoke& call) {
    auto* hooks = app.try_state<TestHooks>();
    if (call.command == "test_show_window") {
        auto label = call.arg<std::string>("label");
        if (!label) return call.responder.reject(label.error()), true;
        auto* window = app.window(*label);
        if (window) window->show();
        call.responder.resolve(window != nullptr);
        return true;
    }
    if (call.command == "test_channel") {
        // Sends 0..count-1 over the channel; `keep` holds the channel for test_channel_resend.
        auto count = call.arg<std::uint32_t>("count");
        if (!count) return call.responder.reject(count.error()), true;
        auto channel = platform::shell::Channel::from_arg(call, "onMessage");
        if (!channel) return call.responder.reject(channel.error()), true;
        bool sent = true;
        for (std::uint32_t i = 0; i < *count; ++i) sent = channel->send(i) && sent;
        if (call.args.value("keep", false)) hooks->kept = *channel;
        call.responder.resolve(sent);
        return true;
    }
    if (call.command == "test_answer_off_main") {
        // Answers from another thread, as a command that runs as a task does.
        std::thread([responder = std::move(call.responder)]() mutable { responder.resolve("answered off main"); })
            .detach();
        return true;
    }
    if (call.command == "test_channel_resend") {
        call.responder.resolve(hooks->kept && hooks->kept->send("again"));
        return true;
    }
    return false;
}

void install_test_hooks(App& app) {
    app.manage(TestHooks{});
    app.listen("test-ping", [&app](const nlohmann::json& payload) { app.emit("test-pong", payload); });
}
#endif

// The program's own commands.
bool handle_command(App& app, Invoke& call) {
    if (settings::handle_settings_command(app, call)) return true;
    if (data::handle_library_command(app, call)) return true;
    if (call.command == "get_distribution_platform") {
        call.responder.resolve("BuiltInUpdater");
        return true;
    }
    if (call.command == "dev_save_to_downloads") {
        auto file_name = call.arg<std::string>("fileName");
        if (!file_name) return call.responder.reject(file_name.error()), true;
        auto data = call.arg<std::string>("dataBase64");
        if (!data) return call.responder.reject(data.error()), true;
        call.responder.reject("only available in dev builds");
        return true;
    }
#ifdef ZEDUV_TEST_HOOKS
    return test_command(app, call);
#else
    (void)app;
    return false;
#endif
}

}  // namespace

int run() {
    App app({
        .identifier = std::string(config::kIdentifier),
        .name = std::string(config::kProductName),
        .version = std::string(config::kVersion),
        .windows = config::windows(),
        .grants = config::grants(),
        .assets = config::embedded_assets(),
        .scheme = std::string(config::kScheme),
        .on_command = handle_command,
        .on_window_event = handle_window_event,
        .on_startup = start_logger,
        .on_ready = setup_app,
    });
#ifdef ZEDUV_TEST_HOOKS
    install_test_hooks(app);
#endif
    return app.run();
}

}  // namespace zeduv_lib
