#include "crash_restart/crash_restart.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>

#include "platform/gobject/gobject.hpp"

extern char** environ;

namespace zeduv_lib::crash_restart {

namespace {

// Handed from the crashed run to the next through the environment.
constexpr std::string_view kRestarted = "ZEDUV_RESTARTED";  // "<signal>,<restarts>,<first restart>"
constexpr std::string_view kPause = "ZEDUV_RESTART_PAUSE";
constexpr std::string_view kReason = "ZEDUV_RESTART_REASON";

constexpr int kSignals[] = {SIGTRAP, SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// Everything the signal handler reads is made ready beforehand in fixed storage: a handler may
// only copy bytes and call the kernel.
char g_exe[4096];
// "ZEDUV_RESTARTED=" is written by the handler, followed by the signal and this tail
// (",<restarts>,<first restart>").
char g_restart_tail[64];
bool g_may_restart = false;
// The carried pause, as a whole "ZEDUV_RESTART_PAUSE=..." entry; two slots so that the handler
// always reads a finished one.
char g_pause[2][96];
std::atomic<int> g_pause_slot{0};
std::mutex g_pause_mutex;
// The last fatal GLib message, as a whole "ZEDUV_RESTART_REASON=..." entry.
char g_reason[1024];
// The next run's environment and the entry the handler fills in.
char g_restarted_entry[96];
constexpr std::size_t kMaxEnv = 2048;
char* g_env[kMaxEnv + 4];

std::optional<Previous> g_previous;

// Set once the user asked the program to quit: a crash then ends it.
std::atomic<bool> g_quitting{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// The restarts in a row so far, for the line of the crash that ends the program.
int g_restarts = 0;
// The log file, and the local time's offset from UTC when it was named (the handler cannot read
// the time zone).
char g_log_path[4096];
long g_utc_offset = 0;
// The names of the signals handled ("Segmentation fault"), read beforehand.
char g_signal_names[std::size(kSignals)][64];

// A line assembled in fixed storage, as a signal handler may.
struct Line {
    char text[1536];
    std::size_t size = 0;
    void add(std::string_view part) {
        const std::size_t n = std::min(part.size(), sizeof text - 1 - size);
        std::memcpy(text + size, part.data(), n);
        size += n;
    }
    void number(long long value, int width = 0) {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0 && n < 20);
        while (n < width && n < 20) digits[n++] = '0';
        if (negative) add("-");
        while (n > 0) add(std::string_view(&digits[--n], 1));
    }
};

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// "[YYYY-MM-DD][HH:MM:SS]" in local time, as the logger writes it.
void add_time(Line& line) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long local = now.tv_sec + g_utc_offset;
    long long days = local / 86400;
    long long second = local % 86400;
    if (second < 0) second += 86400, --days;
    // The civil date of a day count (days since 1970-01-01).
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    line.add("[");
    line.number(year, 4);
    line.add("-");
    line.number(month, 2);
    line.add("-");
    line.number(day, 2);
    line.add("][");
    line.number(second / 3600, 2);
    line.add(":");
    line.number(second / 60 % 60, 2);
    line.add(":");
    line.number(second % 60, 2);
    line.add("]");
}

// The crash ends the program: it says so in the log (and on standard output, as every record),
// the way the next run would have said it restarted.
void log_end(int sig, bool quitting) {
    Line line;
    add_time(line);
    line.add("[ERROR][zeduv_lib] the program ended on signal ");
    line.number(sig);
    line.add(" (");
    std::string_view name = "unknown";
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (kSignals[i] == sig && g_signal_names[i][0]) name = g_signal_names[i];
    line.add(name);
    line.add(")");
    const std::size_t prefix = sizeof "ZEDUV_RESTART_REASON=" - 1;
    if (g_reason[0]) {
        line.add(": ");
        line.add(std::string_view(g_reason + prefix));
    }
    if (quitting) {
        line.add("; quitting, not restarted");
    } else {
        line.add("; not restarted after ");
        line.number(g_restarts);
        line.add(" restarts in a row");
    }
    line.add("\n");
    write_all(STDOUT_FILENO, line.text, line.size);
    if (!g_log_path[0]) return;
    const int fd = ::open(g_log_path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    write_all(fd, line.text, line.size);
    ::close(fd);
}

}  // namespace

// Kernels before 5.11 have no close_range: each open descriptor, as the kernel lists them.
bool close_on_exec_listed() {
    const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    alignas(dirent64) char buffer[4096];
    for (;;) {
        const ssize_t n = ::getdents64(dir, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            int fd = 0;
            const char* name = entry->d_name;
            if (*name < '0' || *name > '9') continue;
            for (; *name >= '0' && *name <= '9'; ++name) fd = fd * 10 + (*name - '0');
            if (fd <= STDERR_FILENO || fd == dir) continue;
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
    ::close(dir);
    return true;
}

namespace {

// Seconds since boot, counted through suspend, the same in every run.
long long boot_seconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec;
}

void copy_entry(char* out, std::size_t size, std::string_view name, std::string_view value) {
    std::string entry = std::string(name) + "=" + std::string(value);
    if (entry.size() >= size) entry.resize(size - 1);
    std::memcpy(out, entry.data(), entry.size());
    out[entry.size()] = '\0';
}

bool starts_with_name(const char* entry, std::string_view name) {
    return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

[[noreturn]] void die(int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    signal(sig, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void on_crash(int sig) {
    const bool quitting = g_quitting.load();
    if (!g_may_restart || quitting) {
        log_end(sig, quitting);
        die(sig);
    }
    // The entry naming the signal: "ZEDUV_RESTARTED=<signal><tail>".
    char* out = g_restarted_entry;
    std::memcpy(out, kRestarted.data(), kRestarted.size());
    out += kRestarted.size();
    *out++ = '=';
    char digits[8];
    int n = 0;
    for (int v = sig; v > 0 && n < 7; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    while (n > 0) *out++ = digits[--n];
    const std::size_t tail = std::strlen(g_restart_tail);
    std::memcpy(out, g_restart_tail, tail + 1);

    // This run's environment without what an earlier crash handed over, then this crash's.
    std::size_t count = 0;
    for (char** e = environ; e && *e && count < kMaxEnv; ++e) {
        if (starts_with_name(*e, kRestarted) || starts_with_name(*e, kPause) || starts_with_name(*e, kReason)) continue;
        g_env[count++] = *e;
    }
    g_env[count++] = g_restarted_entry;
    const int slot = g_pause_slot.load();
    if (g_pause[slot][0]) g_env[count++] = g_pause[slot];
    if (g_reason[0]) g_env[count++] = g_reason;
    g_env[count] = nullptr;

    // The new image starts with no signal blocked, as any program does.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    close_on_exec_above_stderr();
    char* argv[] = {g_exe, nullptr};
    execve(g_exe, argv, g_env);
    die(sig);
}

// Keeps the text of a fatal GLib message (WebKit's launcher reports its helper's early death so)
// for the next run's log, then writes it as GLib would.
GLogWriterOutput writer(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
    if (level & G_LOG_LEVEL_ERROR) {
        std::string_view domain, message;
        for (gsize i = 0; i < count; ++i) {
            const std::string_view key = fields[i].key;
            if (fields[i].length != -1) continue;
            if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
            else if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
        }
        std::string text = domain.empty() ? std::string(message) : std::string(domain) + ": " + std::string(message);
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
        copy_entry(g_reason, sizeof g_reason, kReason, text);
    }
    return g_log_writer_default(level, fields, count, data);
}

// The crashed run's helper processes are children of this process still: they end once their
// connections are gone, and are reaped then (GLib watches them without waking the program).
void reap_inherited_children() {
    const pid_t self = ::getpid();
    GDir* dir = g_dir_open("/proc", 0, nullptr);
    if (!dir) return;
    while (const char* name = g_dir_read_name(dir)) {
        int pid = 0;
        const std::string_view text = name;
        if (std::from_chars(text.data(), text.data() + text.size(), pid).ec != std::errc() || pid <= 0) continue;
        gchar* contents = nullptr;
        if (!g_file_get_contents((std::string("/proc/") + name + "/stat").c_str(), &contents, nullptr, nullptr))
            continue;
        const platform::gobject::Chars stat(contents);
        // "<pid> (<name>) <state> <ppid> ...": the name may hold anything but its last ')'.
        const char* close = std::strrchr(stat.get(), ')');
        int ppid = 0;
        char state = 0;
        if (close && std::sscanf(close + 1, " %c %d", &state, &ppid) == 2 && ppid == self)
            g_child_watch_add(
                pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    }
    g_dir_close(dir);
}

}  // namespace

std::string encode_pause(const std::optional<CarriedPause>& pause) {
    if (!pause) return {};
    if (!pause->until) return "indefinite";
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(pause->until->time_since_epoch()).count();
    return "until:" + std::to_string(ms);
}

std::optional<CarriedPause> decode_pause(std::string_view text) {
    if (text == "indefinite") return CarriedPause{};
    if (!text.starts_with("until:")) return std::nullopt;
    text.remove_prefix(6);
    long long ms = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return CarriedPause{std::chrono::system_clock::time_point(std::chrono::milliseconds(ms))};
}

void install() {
    // What a crashed run handed over.
    int restarts = 0;
    long long first = boot_seconds();
    if (const char* restarted = std::getenv(kRestarted.data())) {
        Previous previous;
        int fields[2] = {0, 0};
        long long since = 0;
        if (std::sscanf(restarted, "%d,%d,%lld", &fields[0], &fields[1], &since) == 3) {
            previous.signal = fields[0];
            // Restarts close together count as one loop; one long after the first starts anew.
            if (first - since < std::chrono::seconds(kLoopWindow).count()) {
                restarts = fields[1];
                first = since;
            }
        }
        if (const char* reason = std::getenv(kReason.data())) previous.reason = reason;
        if (const char* pause = std::getenv(kPause.data())) previous.pause = decode_pause(pause);
        g_previous = std::move(previous);
        reap_inherited_children();
    }
    ::unsetenv(kRestarted.data());
    ::unsetenv(kPause.data());
    ::unsetenv(kReason.data());

    const ssize_t length = ::readlink("/proc/self/exe", g_exe, sizeof g_exe - 1);
    if (length <= 0) return;  // nothing to start again: a crash ends the program
    g_exe[length] = '\0';
    std::snprintf(g_restart_tail, sizeof g_restart_tail, ",%d,%lld", restarts + 1, first);
    g_may_restart = restarts < kMaxRestarts;
    g_restarts = restarts;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        const char* name = strsignal(kSignals[i]);
        std::snprintf(g_signal_names[i], sizeof g_signal_names[i], "%s", name ? name : "unknown");
    }

    g_log_set_writer_func(writer, nullptr, nullptr);
    struct sigaction action {};
    action.sa_handler = on_crash;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int sig : kSignals) sigaction(sig, &action, nullptr);
}

const std::optional<Previous>& previous() { return g_previous; }

std::string previous_text(const Previous& previous) {
    const char* name = strsignal(previous.signal);
    std::string text = "restarted after the program ended on signal " + std::to_string(previous.signal) + " (" +
                       (name ? name : "unknown") + ")";
    if (!previous.reason.empty()) text += ": " + previous.reason;
    return text;
}

void quitting() { g_quitting.store(true); }

void set_log_file(const std::filesystem::path& path) {
    std::snprintf(g_log_path, sizeof g_log_path, "%s", path.c_str());
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) g_utc_offset = local.tm_gmtoff;
}

void close_on_exec_above_stderr() {
#ifndef CLOSE_RANGE_CLOEXEC
    constexpr unsigned CLOSE_RANGE_CLOEXEC = 1U << 2;
#endif
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    if (close_on_exec_listed()) return;
    // No /proc either: every number up to the limit.
    rlimit limit{};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? std::min<rlim_t>(limit.rlim_cur, 1U << 20)
                            : 1U << 16;
    for (rlim_t fd = 3; fd < last; ++fd) {
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

void note_pause(std::optional<CarriedPause> pause) {
    const std::string value = encode_pause(pause);
    std::lock_guard lock(g_pause_mutex);
    const int next = 1 - g_pause_slot.load();
    if (value.empty()) g_pause[next][0] = '\0';
    else copy_entry(g_pause[next], sizeof g_pause[next], kPause, value);
    g_pause_slot.store(next);
}

}  // namespace zeduv_lib::crash_restart
