/*
 * Turns a failed attempt to reach the server into one sentence of advice. system_probe wraps the
 * real sources of facts (the session bus, signal 0, /proc) in the functions of a Probe; explain
 * asks the bus first and then picks the text from the owner, the discovery file and the data
 * folders. Nothing is kept between calls, so each text reflects the moment it was asked for. What
 * cannot be found out comes back as an empty optional and leads to a less specific text. The bus
 * query is synchronous and blocks the calling thread.
 */
#include "diagnosis.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "bridge.hpp"
#include "platform/fs/files.hpp"
#include "platform/fs/xdg.hpp"
#include "platform/gobject/gobject.hpp"

namespace stdio_bridge {

namespace {

namespace gobject = platform::gobject;

constexpr std::string_view kTurnOn = "turn it on in Zeduv's settings, MCP section";
constexpr std::string_view kStart =
    "start Zeduv (its MCP server starts with it once turned on in Zeduv's settings, MCP section)";

// The session bus's address, when there is a bus to ask: the environment's, else the user's bus
// socket in the runtime folder, which is /run/user/<uid> where XDG_RUNTIME_DIR is not set (AI
// clients start their servers with a few variables only). Never one that would be started for
// the question (GLib would run dbus-launch).
std::optional<std::string> session_bus_address() {
    // A variable set to an empty string counts as unset, here and for the runtime folder below.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path folder = runtime && *runtime
                                             ? std::filesystem::path(runtime)
                                             : std::filesystem::path(fmt::format("/run/user/{}", ::getuid()));
    // The error_code overload keeps a missing or unreadable folder from throwing; it just means
    // there is no bus. For user 1000 without XDG_RUNTIME_DIR the result is
    // "unix:path=/run/user/1000/bus".
    std::error_code ec;
    const std::filesystem::path socket = folder / "bus";
    if (!std::filesystem::is_socket(socket, ec)) return std::nullopt;
    return "unix:path=" + socket.string();
}

// The session bus's answer to who owns `name`.
std::optional<std::optional<pid_t>> ask_bus(const std::string& name) {
    const auto address = session_bus_address();
    if (!address || address->starts_with("autolaunch:")) return std::nullopt;
    // Opens a connection of its own, not GLib's shared one, so it can be closed below without
    // affecting other users of the bus. The message bus flag makes GLib send the Hello call that a
    // bus demands before any other request.
    const auto bus = gobject::Bus::adopt(g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    if (!bus) return std::nullopt;
    std::optional<std::optional<pid_t>> out;
    gobject::Error error;
    // Waits at most 2000 ms for the reply, so a bus that hangs delays the diagnosis only by a
    // bounded time.
    const gobject::Variant reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                             "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                             g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
                                                             G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, error.out()));
    if (reply) {
        guint32 pid = 0;
        g_variant_get(reply.get(), "(u)", &pid);
        out = std::optional<pid_t>(static_cast<pid_t>(pid));
    } else {
        // The remote error name exists only when the bus itself answered with an error; a local
        // failure gives null and leaves `out` empty. The assignment below must wrap an empty
        // optional<pid_t>: plain nullopt would empty the outer level and turn "nobody owns it"
        // into "unknown".
        const gobject::Chars remote(error ? g_dbus_error_get_remote_error(error.get()) : nullptr);
        // Nobody owns the name; any other failure leaves the question open.
        if (remote && std::string_view(remote.get()) == "org.freedesktop.DBus.Error.NameHasNoOwner")
            out = std::optional<pid_t>();
    }
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    return out;
}

// A process's environment, from /proc (readable for the user's own processes).
std::optional<std::map<std::string, std::string>> environment_of(pid_t pid) {
    auto text = platform::fs::read_file(fmt::format("/proc/{}/environ", pid));
    if (!text) return std::nullopt;
    std::map<std::string, std::string> out;
    std::string_view rest = *text;
    // Entries are separated by NUL bytes and split at their first '=', so "A=b=c" gives A the
    // value "b=c". Entries without '=' are skipped, and emplace keeps the first of duplicate
    // names.
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        const std::string_view entry = rest.substr(0, end);
        if (const auto eq = entry.find('='); eq != std::string_view::npos)
            out.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return out;
}

std::string not_running() { return fmt::format("Zeduv is not running: {}", kStart); }

}  // namespace

Probe system_probe(std::string app_id) {
    return Probe{
        .bus_owner = [app_id] { return ask_bus(app_id); },
        .alive = [](pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); },
        .data_dir_of = [app_id](pid_t pid) -> std::optional<std::filesystem::path> {
            auto env = environment_of(pid);
            if (!env) return std::nullopt;
            // The folder is worked out by the shared app_data_dir, but with variables looked up in
            // the other process's environment instead of this one's.
            return platform::fs::app_data_dir(app_id, [&](const char* name) -> std::optional<std::string> {
                if (auto it = env->find(name); it != env->end()) return it->second;
                return std::nullopt;
            });
        },
    };
}

std::string explain(const Probe& probe, const std::filesystem::path& data_dir, const std::optional<StaleFile>& file) {
    // An unset bus_owner function is treated like a missing bus.
    const auto owner = probe.bus_owner ? probe.bus_owner() : std::nullopt;
    // Without a bus to ask, only the file's process tells anything.
    if (!owner) {
        if (file && !probe.alive(file->pid))
            return fmt::format("Zeduv's MCP server is not running: {} was left by a Zeduv that ended (process {}); {}",
                               file->path.string(), file->pid, kStart);
        if (file) return fmt::format("Zeduv's MCP server does not answer at {} (process {})", file->url, file->pid);
        return std::string(kNotRunning);
    }
    const std::optional<pid_t> running = *owner;
    // The file names the very process that owns the bus name, so Zeduv runs and the file is its
    // own: only the server fails to answer.
    if (file && running && *running == file->pid)
        return fmt::format(
            "Zeduv's MCP server does not answer at {} (process {}): turn it off and on in Zeduv's settings, MCP "
            "section",
            file->url, file->pid);
    std::string left;
    if (file) left = fmt::format(" ({} was left by a Zeduv that ended, process {})", file->path.string(), file->pid);
    if (!running) return not_running() + left;
    // An unreadable environment gives no folder to compare and falls through to the "server is
    // off" text. The paths are compared as written, without consulting the disk.
    if (auto theirs = probe.data_dir_of(*running); theirs && *theirs != data_dir)
        return fmt::format(
            "Zeduv runs with another data folder ({}) than this bridge looks in ({}): start the bridge with the "
            "XDG_DATA_HOME that Zeduv has{}",
            theirs->string(), data_dir.string(), left);
    return fmt::format("Zeduv's MCP server is off: {}{}", kTurnOn, left);
}

}  // namespace stdio_bridge
