#include "run.hpp"

#include "build_info.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/app.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zeduv_lib {

namespace {
constexpr std::string_view kTarget = "zeduv_lib";

// The logger writes under the data directory; it starts with the primary instance only, so a
// second launch leaves no trace in the running instance's log.
void start_logger(platform::shell::App& app) {
    platform::log::Config config;
    if (auto dir = platform::shell::resolve_data_dir(app.identifier())) config.directory = *dir / "logs";
    platform::log::init(std::move(config));
}

[[noreturn]] void fatal(std::string_view message) {
    platform::log::error(kTarget, "panic: {}", message);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::exit(101);
}

void setup_app(platform::shell::App& app) {
    platform::log::info(kTarget, "Zeduv {} starting (os={} arch={} debug={})", build_info::kVersion, build_info::kOs,
                        build_info::kArch, build_info::kDebug);
    const auto dir = platform::shell::resolve_data_dir(app.identifier());
    if (!dir) fatal("failed to resolve app data dir");
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) fatal(fmt::format("failed to create app data dir: {}", ec.message()));
}

}  // namespace

int run() {
    platform::shell::App app({
        .identifier = kAppIdentifier,
        .on_startup = start_logger,
        .on_ready = setup_app,
    });
    return app.run();
}

}  // namespace zeduv_lib
