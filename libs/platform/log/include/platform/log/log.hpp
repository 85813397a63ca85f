#pragma once
// The process's one logger: every record carries a target (the module path of the code
// that wrote it), is written as
//   [YYYY-MM-DD][HH:MM:SS][LEVEL][target] message
// in local time to standard output and to a rotating file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace platform::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

std::string_view level_name(Level level);

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct Config {
    // Folder of the log file; empty means standard output only.
    std::filesystem::path directory;
    std::string base_name = "zeduv";
    // A write that would take a non-empty file past this size first moves the file aside.
    std::uint64_t max_file_size = 5'242'880;
    // How many moved-aside files remain; older ones are deleted.
    std::size_t keep_rotated = 3;
    Level level = Level::Info;
    bool to_stdout = true;
    // Source of the time stamps and of the names of moved-aside files; system time when empty.
    Clock clock;
};

// Replaces control characters so that no message can start a line of its own or
// corrupt the terminal: "\n", "\r", "\t" and "\\x1b"-style escapes.
std::string escape_control(std::string_view text);

// One formatted line without its line break.
std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message);

class Logger {
public:
    explicit Logger(Config config);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    bool enabled(Level level) const { return level <= config_.level; }
    void write(Level level, std::string_view target, std::string_view message);

    // Path of the current log file (empty when logging to standard output only).
    std::filesystem::path file_path() const;
    // Whether the file output works; false after the folder could not be created or written.
    bool file_available() const;

private:
    void open_file();
    void rotate(std::chrono::system_clock::time_point now);
    void prune_rotated();

    Config config_;
    mutable std::mutex mutex_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Installs the process-wide logger. Records written before this go to standard error.
void init(Config config);
// The process-wide logger, or null before init().
Logger* global();

void write(Level level, std::string_view target, std::string_view message);
inline bool enabled(Level level) {
    Logger* logger = global();
    return logger ? logger->enabled(level) : level <= Level::Info;
}

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (!enabled(level)) return;  // disabled levels are never formatted
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(Level::Error, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(Level::Warn, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(Level::Info, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(Level::Debug, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(Level::Trace, target, f, std::forward<Args>(a)...);
}

}  // namespace platform::log
