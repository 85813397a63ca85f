#include "crash_restart/crash_restart.hpp"

#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>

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
    if (!g_may_restart) die(sig);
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
        gchar* stat = nullptr;
        if (!g_file_get_contents((std::string("/proc/") + name + "/stat").c_str(), &stat, nullptr, nullptr)) continue;
        // "<pid> (<name>) <state> <ppid> ...": the name may hold anything but its last ')'.
        const char* close = std::strrchr(stat, ')');
        int ppid = 0;
        char state = 0;
        if (close && std::sscanf(close + 1, " %c %d", &state, &ppid) == 2 && ppid == self)
            g_child_watch_add(
                pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
        g_free(stat);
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

void note_pause(std::optional<CarriedPause> pause) {
    const std::string value = encode_pause(pause);
    std::lock_guard lock(g_pause_mutex);
    const int next = 1 - g_pause_slot.load();
    if (value.empty()) g_pause[next][0] = '\0';
    else copy_entry(g_pause[next], sizeof g_pause[next], kPause, value);
    g_pause_slot.store(next);
}

}  // namespace zeduv_lib::crash_restart
