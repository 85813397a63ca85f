/*
 * Logs a failure before the process ends, either through a direct exit with status 101 or from the
 * terminate handler, which ends in an abort.
 */
#include "fatal.hpp"

#include "platform/log/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace zeduv_lib {

namespace {
constexpr std::string_view kTarget = "zeduv_lib";
std::terminate_handler g_previous = nullptr;

void panic_hook() {
    std::string what = "terminate called without an active exception";
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
            what = "unknown exception";
        }
    }
    // Logged before the earlier handler runs, since that one may end the process itself.
    platform::log::error(kTarget, "panic: {}", what);
    if (g_previous) g_previous();
    std::abort();
}
}  // namespace

[[noreturn]] void fatal(std::string_view message) {
    platform::log::error(kTarget, "panic: {}", message);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stdout);
    std::exit(101);
}

void install_panic_hook() {
    std::terminate_handler previous = std::set_terminate(panic_hook);
    // A second install gets panic_hook back as the previous handler; storing it would make the
    // hook call itself without end.
    if (previous != panic_hook) g_previous = previous;
}

}  // namespace zeduv_lib
