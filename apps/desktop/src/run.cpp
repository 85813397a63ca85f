#include "run.hpp"
#include "sandbox/scheme.hpp"

#include "app_config.hpp"
#include "bridge_path.hpp"
#include "commands.hpp"
#include "crash_restart/crash_restart.hpp"
#include "custom_visualizations/custom_visualizations.hpp"
#include "mcp/mcp.hpp"
#include "notifications/presenter.hpp"
#include "platform/fs/xdg.hpp"
#include "platform/log/fatal.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/app.hpp"
#include "platform/update_client/client.hpp"
#include "scheduler/prompt_commands.hpp"
#include "scheduler/scheduler.hpp"
#include "startup.hpp"
#include "state/state.hpp"
#include "tray/tray.hpp"
#include "windows/windows.hpp"
#include "zeduv_data/log_targets.hpp"

#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

namespace zeduv_lib {

namespace {
using platform::shell::App;
using platform::shell::Invoke;

// The logger writes under the data directory; it starts with the primary instance only, so a
// second launch leaves no trace in the running instance's log.
void start_logger(App& app) {
    platform::log::Config config;
    if (auto dir = platform::fs::app_data_dir(app.identifier())) config.directory = *dir / "logs";
    platform::log::init(std::move(config));
    if (auto* logger = platform::log::global(); logger && logger->file_available())
        crash_restart::set_log_file(logger->file_path());
    if (const auto& previous = crash_restart::previous())
        platform::log::error(zeduv_data::log_targets::kApp, "{}", crash_restart::previous_text(*previous));
}

// After a crash: the pause the user had set holds on (a timed one until its end).
void keep_pause(App& app) {
    const auto& previous = crash_restart::previous();
    if (!previous || !previous->pause) return;
    auto scheduler = try_stored<scheduler::ReminderScheduler>(app);
    if (!scheduler) return;
    const auto until = previous->pause->until;
    if (until) {
        const auto left = *until - std::chrono::system_clock::now();
        if (left <= std::chrono::seconds(0)) return;
        if (!scheduler->pause_for(left)) return;
    } else if (!scheduler->toggle_pause()) {
        return;
    }
    if (auto tray = try_stored<tray::TrayController>(app)) tray->set_paused(true);
    platform::log::info(zeduv_data::log_targets::kApp, "the pause set before the restart holds on ({})",
                        crash_restart::encode_pause(previous->pause));
}

#ifdef ZEDUV_TEST_HOOKS
// Test builds only: commands and events through which the system tests drive the shell.
struct TestHooks {
    std::optional<platform::shell::Channel> kept;
};

bool test_command(App& app, Invoke& call) {
    auto* hooks = &stored<TestHooks>(app);
    if (call.command == "test_show_window") {
        auto label = call.arg<std::string>("label");
        if (!label) return call.responder.reject(label.error()), true;
        auto* window = app.window(*label);
        if (window) window->show();
        call.responder.resolve(window != nullptr);
        return true;
    }
    if (call.command == "test_create_window") {
        // Creates a window from another thread, as the preview service does on first use.
        auto label = call.arg<std::string>("label");
        if (!label) return call.responder.reject(label.error()), true;
        auto responder = std::make_shared<platform::shell::Responder>(std::move(call.responder));
        std::thread([&app, label = *label, responder] {
            app.create_window({.label = label, .title = label, .size = {320, 240}}, [responder](auto made) {
                if (made) responder->resolve((*made)->label());
                else responder->reject(made.error());
            });
        }).detach();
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
        std::thread([responder = std::move(call.responder)]() mutable {
            responder.resolve("answered off main");
        }).detach();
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
    // A crash while the program quits, for the test that a crash then ends it.
    if (const char* crash = std::getenv("ZEDUV_TEST_CRASH_AT_QUIT"); crash && std::string_view(crash) == "1")
        app.add_plugin({.name = "test-crash-at-quit", .on_exit = [](App&) { std::raise(SIGSEGV); }});
    app.listen("test-ping",
               [&app](const nlohmann::json& payload) { app.emit({.name = "test-pong", .payload = payload}); });
}
#endif

}  // namespace

int run() {
    // Before any thread: a crash from here on starts the program again.
    crash_restart::install();
    platform::log::set_panic_target(zeduv_data::log_targets::kApp);
    // The position memory of the micro-breath window (one tracker, shared by the setup hook
    // and the window-event handler) and the command table.
    const window_position::WindowPosition tracker(windows::AppWindow::MicroBreath);
    std::shared_ptr<ipc::Table> table;
    try {
        table = build_commands();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed to build the command table: %s\n", e.what());
        return 101;
    }
    auto runtime = std::make_shared<platform::async::Runtime>();
    table->commands.set_runtime(runtime.get());
#ifdef ZEDUV_TEST_HOOKS
    table->test_commands.set_runtime(runtime.get());
#endif

    // The MCP bridge's settings, with the companion program installed when needed.
    mcp::BridgeSettings mcp_bridge{.bridge_path = resolve_bridge_path()};

    App app({
        .identifier = std::string(config::kIdentifier),
        .name = std::string(config::kProductName),
        .version = std::string(config::kVersion),
        // The application context: windows, capability grants and the pages' assets.
        .windows = config::windows(),
        .grants = config::grants(),
        .assets = config::embedded_assets(),
        .scheme = std::string(config::kScheme),
        // The sandbox scheme of user visualizations, answered synchronously.
        .frame_schemes = {{std::string(sandbox::kScheme), &sandbox::handle}},
        .on_command =
            [table](App& app, Invoke& call) {
                if (table->commands.handle(app, call)) return true;
#ifdef ZEDUV_TEST_HOOKS
                return table->test_commands.handle(app, call) || test_command(app, call);
#else
                return false;
#endif
            },
        .on_window_event =
            [tracker](App& app, platform::shell::Window& window, platform::shell::WindowEvent& event) {
                if (event.kind == platform::shell::WindowEvent::Kind::CloseRequested)
                    scheduler::prompt_close_requested(app, window);
                windows::handle_window_event(app, tracker, window, event);
            },
        .on_page_gone = &custom_visualizations::page_gone,
        .on_page_crashed =
            [](App& app, platform::shell::Window& window) {
                scheduler::page_crashed(app, window);
                notifications::page_crashed(app, window);
            },
        .on_startup = start_logger,
        .on_ready =
            [table, tracker](App& app) {
                if (auto done = setup_app(app, *table, tracker); !done) {
                    platform::log::fatal(
                        fmt::format("Failed to setup app: error encountered during setup hook: {}", done.error()));
                }
                keep_pause(app);
            },
        // A crash once the user asked to quit ends the program: it must not start again.
        .on_quit = &crash_restart::quitting,
        // Without a panel that shows the tray icon, a second launch opens the settings.
        .on_launched_again = &tray::second_launch,
    });
    // The long-lived objects that exist before start-up.
    app.manage(runtime);
    custom_visualizations::install(app);
    mcp::install(app, std::move(mcp_bridge));
#ifdef ZEDUV_TEST_HOOKS
    install_test_hooks(app);
#endif
    const int status = app.run();
    // Background work ends before the application it refers to goes away. A download under way
    // would hold the blocking pool until it finished: it stops now instead.
    platform::update_client::cancel_transfers();
    runtime->shutdown();
    if (auto target = app.restart_target()) {
        // Restart into an installed update: the loop has ended and the single-instance name is
        // free, so the program started in place of this process becomes the primary instance.
        std::string path = target->string();
        char* argv[] = {path.data(), nullptr};
        std::fflush(nullptr);
        crash_restart::close_on_exec_above_stderr();
        ::execv(path.c_str(), argv);
        std::fprintf(stderr, "failed to restart into %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    return status;
}

}  // namespace zeduv_lib
