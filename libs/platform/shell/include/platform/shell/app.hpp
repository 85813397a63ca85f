#pragma once
// The desktop application: one GtkApplication per identifier on the session bus (a second
// launch hands over to the first and ends), the GTK main loop, and the hook through which
// other threads run work on it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::shell {

class App;

struct AppConfig {
    // Reverse-DNS application identifier; also names the data directory.
    std::string identifier;
    // Runs once in the primary instance, on the main thread, before the loop is ready.
    std::function<void(App&)> on_startup;
    // Runs once in the primary instance when the loop is ready.
    std::function<void(App&)> on_ready;
};

class App {
public:
    explicit App(AppConfig config);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs the main loop until quit(); returns the exit status. A second instance returns 0 at once.
    int run();
    // Ends the main loop; safe from any thread.
    void quit();

    const std::string& identifier() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The application data directory: $XDG_DATA_HOME when it is absolute, else ~/.local/share,
// followed by the identifier. Empty when neither is available.
std::optional<std::filesystem::path> resolve_data_dir(const std::string& identifier);
// The user's data home by the same rule, without the identifier.
std::optional<std::filesystem::path> data_home();

// True on the thread that runs the main loop.
bool is_main_thread();

}  // namespace platform::shell
