// What the bridge needs of the application that hosts it. The desktop program implements it over
// its shell; tests implement it with an io_context of their own. Tools receive the same handle.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

namespace toolgate {

class Host {
public:
    virtual ~Host() = default;

    // Sends an event to every window; `payload_json` is the payload as JSON text. Never fails
    // towards the bridge: a failed emission is the host's business.
    virtual void emit(std::string_view event, std::string payload_json) = 0;

    // The application identifier (reverse-DNS), its package name and version.
    virtual std::string identifier() const = 0;
    virtual std::string package_name() const = 0;
    virtual std::string package_version() const = 0;

    // The per-user application data directory, or the shell's error text. Creates nothing.
    virtual std::expected<std::filesystem::path, std::string> app_data_dir() const = 0;

    // The shared asynchronous run time on which the server and the commands run.
    virtual boost::asio::any_io_executor executor() = 0;

    // Runs `task` on the main (GUI) thread: at once when called there, else queued behind the
    // work already waiting. Fails with the shell's error text when the main loop no longer takes
    // tasks; `task` is then dropped unrun. A task taken but still queued when the loop ends is
    // dropped unrun as well, so whatever it owns is released.
    virtual std::expected<void, std::string> run_on_main_thread(std::function<void()> task) = 0;
};

// The application handle handed to the bridge and, by copy, to every tool call.
using AppHandle = std::shared_ptr<Host>;

}  // namespace toolgate
