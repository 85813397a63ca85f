/*
 * Turns records into single lines and writes them to standard output and to a file that is moved
 * aside when it grows too large. A record passes from the free write() to the installed Logger,
 * which formats it before taking its mutex and then, under it, writes, rotates when needed and
 * keeps count of the file's size. A descriptor of -1 means there is no file output, and the rest
 * carries on without it. Until init() has installed a logger, records of level Info or more severe
 * go to standard error.
 */
#include "platform/log/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform::log {
namespace {

std::tm local_tm(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// The system call may take only part of the data, so the rest is offered again; an interruption by
// a signal is retried, and any other error drops what is left without a report.
void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::atomic<Logger*> g_logger{nullptr};

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "INFO";
}

std::string escape_control(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // The escape character, 0x1b, comes out as the four characters \x1b. Bytes from
                // 0x80 up pass unchanged, which keeps UTF-8 text whole.
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\x{:02x}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message) {
    const std::tm tm = local_tm(when);
    return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, level_name(level), escape_control(target),
                       escape_control(message));
}

Logger::Logger(Config config) : config_(std::move(config)) {
    if (!config_.clock) config_.clock = [] { return std::chrono::system_clock::now(); };
    if (!config_.directory.empty()) open_file();
}

Logger::~Logger() {
    if (fd_ >= 0) ::close(fd_);
}

// Takes no lock: config_ is settled in the constructor, and rotate() comes here with the mutex
// already held.
std::filesystem::path Logger::file_path() const {
    if (config_.directory.empty()) return {};
    return config_.directory / (config_.base_name + ".log");
}

bool Logger::file_available() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

void Logger::open_file() {
    std::error_code ec;
    std::filesystem::create_directories(config_.directory, ec);
    const auto path = file_path();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        // Logging goes on to standard output; the program keeps running.
        const std::string msg =
            fmt::format("log file {} unavailable: {}\n", path.string(), ec ? ec.message() : std::strerror(errno));
        write_all(STDERR_FILENO, msg);
        return;
    }
    // An existing file is appended to, so counting starts from its present size, not from zero.
    struct stat st {};
    size_ = ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void Logger::rotate(std::chrono::system_clock::time_point now) {
    const std::tm tm = local_tm(now);
    const std::string stamp =
        fmt::format("{}_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", config_.base_name, tm.tm_year + 1900, tm.tm_mon + 1,
                    tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // Two rotations within one second get a counter so that neither file is overwritten.
    std::filesystem::path aside = config_.directory / (stamp + ".log");
    for (int n = 1; std::filesystem::exists(aside); ++n) {
        aside = config_.directory / fmt::format("{}_{}.log", stamp, n);
    }
    ::close(fd_);
    fd_ = -1;
    std::error_code ec;
    std::filesystem::rename(file_path(), aside, ec);
    open_file();
    // After a failed rename open_file() has gone back to the same path, and nothing new was moved
    // aside to prune for.
    if (!ec) prune_rotated();
}

void Logger::prune_rotated() {
    // The underscore leaves the current file out: "zeduv.log" does not start with "zeduv_".
    const std::string prefix = config_.base_name + "_";
    std::vector<std::filesystem::path> rotated;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(config_.directory, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".log")) rotated.push_back(entry.path());
    }
    // Names carry their time stamp, so name order is age order.
    std::sort(rotated.begin(), rotated.end());
    while (rotated.size() > config_.keep_rotated) {
        std::filesystem::remove(rotated.front(), ec);
        rotated.erase(rotated.begin());
    }
}

void Logger::write(Level level, std::string_view target, std::string_view message) {
    if (!enabled(level)) return;
    // The clock is called outside the mutex, so a clock given in Config must bear calls from
    // several threads at once.
    const auto now = config_.clock();
    std::string line = format_line(now, level, target, message);
    line += '\n';
    std::lock_guard lock(mutex_);
    if (config_.to_stdout) write_all(STDOUT_FILENO, line);
    if (fd_ < 0) return;
    // With a limit of 100 and 90 bytes written, a 10-byte line still fits and an 11-byte one
    // rotates first. An empty file takes a line of any length, as rotating it would gain nothing.
    if (size_ > 0 && size_ + line.size() > config_.max_file_size) {
        rotate(now);
        if (fd_ < 0) return;
    }
    write_all(fd_, line);
    size_ += line.size();
}

void init(Config config) {
    // The first logger stays for the life of the process; a later call replaces nothing.
    auto* logger = new Logger(std::move(config));
    Logger* expected = nullptr;
    // A logger that loses here may already have opened its file; deleting it closes the descriptor
    // again.
    if (!g_logger.compare_exchange_strong(expected, logger)) delete logger;
}

Logger* global() { return g_logger.load(std::memory_order_acquire); }

void write(Level level, std::string_view target, std::string_view message) {
    if (Logger* logger = global()) {
        logger->write(level, target, message);
        return;
    }
    if (level > Level::Info) return;
    std::string line = format_line(std::chrono::system_clock::now(), level, target, message);
    line += '\n';
    write_all(STDERR_FILENO, line);
}

}  // namespace platform::log
