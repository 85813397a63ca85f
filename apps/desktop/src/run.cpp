#include "run.hpp"

#include "app_config.hpp"
#include "bridge_path.hpp"
#include "data/library.hpp"
#include "fatal.hpp"
#include "ipc/builder.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/app.hpp"
#include "services/fakes.hpp"
#include "startup.hpp"
#include "windows/windows.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

namespace zeduv_lib {

namespace {
using platform::shell::App;
using platform::shell::Invoke;

constexpr std::uint16_t kMcpPort = 43110;
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// What the MCP bridge is told when it is built: its port and the companion program's path.
struct McpBridgeSettings {
    std::uint16_t port = kMcpPort;
    std::filesystem::path bridge_path;
};

// The logger writes under the data directory; it starts with the primary instance only, so a
// second launch leaves no trace in the running instance's log.
void start_logger(App& app) {
    platform::log::Config config;
    if (auto dir = platform::shell::resolve_data_dir(app.identifier())) config.directory = *dir / "logs";
    platform::log::init(std::move(config));
}

// The application context: configuration, windows, grants and assets. Built on a thread of its
// own with an 8 MiB stack (the asset table is large), which start-up waits for.
struct Context {
    std::vector<platform::shell::WindowConfig> windows;
    platform::shell::Grants grants;
    platform::shell::AssetTable assets;
};

Context build_context() {
    struct Job {
        Context context;
        bool done = false;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            auto* j = static_cast<Job*>(data);
            try {
                j->context = Context{config::windows(), config::grants(), config::embedded_assets()};
                j->done = true;
            } catch (...) {
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
        std::exit(101);
    }
    pthread_join(thread, nullptr);
    if (!job.done) {
        std::fprintf(stderr, "failed to create the application context\n");
        std::exit(101);
    }
    return std::move(job.context);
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
        std::thread([responder = std::move(call.responder)]() mutable { responder.resolve("answered off main"); })
            .detach();
        return true;
    }
    if (call.command == "test_channel_resend") {
        call.responder.resolve(hooks->kept && hooks->kept->send("again"));
        return true;
    }
    if (call.command == "test_scheduler_calls") {
        // The calls the stand-in scheduler received.
        auto* scheduler = app.try_state<scheduler::ReminderScheduler>();
        auto* fake = scheduler ? dynamic_cast<services::FakeScheduler*>(&scheduler->backend()) : nullptr;
        call.responder.resolve(fake ? nlohmann::json(fake->calls()) : nlohmann::json(nullptr));
        return true;
    }
    return data::handle_library_test_command(app, call);
}

void install_test_hooks(App& app) {
    app.manage(TestHooks{});
    app.listen("test-ping", [&app](const nlohmann::json& payload) { app.emit("test-pong", payload); });
}
#endif

}  // namespace

int run() {
    // 1-2: the position memory of the micro-breath window (one tracker, shared by the setup hook
    // and the window-event handler) and the command table.
    const window_position::WindowPosition tracker(windows::AppWindow::MicroBreath);
    std::shared_ptr<ipc::Table> table;
    try {
        table = ipc::builder();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed to build the command table: %s\n", e.what());
        return 101;
    }
    auto runtime = std::make_shared<platform::async::Runtime>();
    table->commands.set_runtime(runtime.get());
    const services::Subsystems subsystems = services::fake_subsystems();

    // 3: the MCP bridge's settings, with the companion program installed when needed.
    McpBridgeSettings mcp{.bridge_path = resolve_bridge_path()};

    // 7: the application context.
    Context context = build_context();

    App app({
        .identifier = std::string(config::kIdentifier),
        .name = std::string(config::kProductName),
        .version = std::string(config::kVersion),
        .windows = std::move(context.windows),
        .grants = std::move(context.grants),
        .assets = std::move(context.assets),
        .scheme = std::string(config::kScheme),
        .on_command =
            [table](App& app, Invoke& call) {
                if (table->commands.handle(app, call)) return true;
#ifdef ZEDUV_TEST_HOOKS
                return test_command(app, call);
#else
                return false;
#endif
            },
        .on_window_event = [tracker](App& app, platform::shell::Window& window,
                                     platform::shell::WindowEvent& event) {
            windows::handle_window_event(app, tracker, window, event);
        },
        .on_startup = start_logger,
        .on_ready =
            [table, tracker, &subsystems](App& app) {
                if (auto done = setup_app(app, *table, tracker, subsystems); !done) {
                    fatal(fmt::format("Failed to setup app: error encountered during setup hook: {}", done.error()));
                }
            },
    });
    // 5: the long-lived objects that exist before start-up.
    app.manage(runtime);
    app.manage(std::move(mcp));
    app.manage(services::Service<services::VisualizationPreviewer>{subsystems.previewer()});
    app.manage(services::Service<services::McpServer>{subsystems.mcp_server()});
#ifdef ZEDUV_TEST_HOOKS
    install_test_hooks(app);
#endif
    const int status = app.run();
    // Background work ends before the application it refers to goes away.
    runtime->shutdown();
    return status;
}

}  // namespace zeduv_lib
