/*
 * Ends the process over a failure with a logged "panic: " record, reached either by a direct call
 * to fatal() or through the terminate handler. Both take the record's target from one
 * mutex-guarded string, which is "panic" until it is set.
 */
#include "platform/log/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "platform/log/log.hpp"

namespace platform::log {

namespace {
std::mutex g_mutex;
std::string g_target = "panic";
std::terminate_handler g_previous = nullptr;

std::string panic_target() {
    std::lock_guard lock(g_mutex);
    return g_target;
}

void panic_hook() {
    std::string what = "terminate called without an active exception";
    if (auto current = std::current_exception()) {
        // Rethrowing is the way to get at the text of an exception held only by pointer.
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
            what = "unknown exception";
        }
    }
    error(panic_target(), "panic: {}", what);
    if (g_previous) g_previous();
    std::abort();
}
}  // namespace

void set_panic_target(std::string_view target) {
    std::lock_guard lock(g_mutex);
    g_target = std::string(target);
}

[[noreturn]] void fatal(std::string_view message) {
    error(panic_target(), "panic: {}", message);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(nullptr);
    // Other threads may still run: no destructors of static objects under their feet.
    std::_Exit(101);
}

void install_panic_hook() {
    std::terminate_handler previous = std::set_terminate(panic_hook);
    // On a repeated install the previous handler is panic_hook itself; storing it would make the
    // hook call itself without end.
    if (previous != panic_hook) g_previous = previous;
}

}  // namespace platform::log
