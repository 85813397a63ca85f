/*
 * Turns launch at login on and off by writing or deleting one desktop entry in the user's
 * autostart folder. The entry's text is built completely before the disk is touched, so a value
 * that cannot be written leaves an existing entry alone. Missing surroundings and unwritable
 * characters travel as empty optionals until `enable` or the caller of `from_environment` deals
 * with them.
 */
#include "settings/autostart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "platform/fs/files.hpp"
#include "platform/fs/xdg.hpp"

namespace zeduv_lib::settings {

namespace {

// The escapes of a string value: backslash, and the control characters that have one.
std::optional<std::string> escape_string_value(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                // The cast matters where `char` is signed: a UTF-8 byte such as 0xC3 would be
                // negative and be refused as a control character.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
                out += c;
        }
    }
    return out;
}

std::string system_error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::optional<std::filesystem::path> launch_executable() {
    // Inside an AppImage the running binary lies in a temporary mount that vanishes on exit, so
    // the image's own path is used. An empty variable counts as unset.
    if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage) return std::filesystem::path(appimage);
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return self;
}

}  // namespace

// Quotes in two layers, and the order matters: first the Exec rules, then the escapes of a string
// value, which double each backslash the first layer added. A dollar sign thus ends up behind two
// backslashes, and one backslash becomes four. The surrounding quotes keep a path with spaces a
// single argument.
std::optional<std::string> desktop_exec_argument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        // A lone percent sign would start a field code, so "50%" is written as "50%%".
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escape_string_value(quoted);
}

std::optional<std::string> autostart_entry(std::string_view name, const std::filesystem::path& executable,
                                           std::string_view icon) {
    auto exec = desktop_exec_argument(executable.string());
    // TryExec names the file itself (no Exec quoting): once the program is removed, the session
    // skips the entry instead of trying to start a missing file at every login.
    auto try_exec = escape_string_value(executable.string());
    auto shown = escape_string_value(name);
    auto icon_name = escape_string_value(icon);
    // One unwritable part rejects the whole entry rather than leaving out its line.
    if (!exec || !try_exec || !shown || !icon_name) return std::nullopt;
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name={0}\n"
        "Comment={0} startup script\n"
        "Icon={3}\n"
        "TryExec={2}\n"
        "Exec={1}\n"
        "StartupNotify=false\n"
        "Terminal=false\n",
        *shown, *exec, *try_exec, *icon_name);
}

// The file name is built from `name_`, because the parameter has been moved from by then; this
// needs `name_` declared before `entry_` in the class.
XdgAutostart::XdgAutostart(std::string name, std::filesystem::path entry_dir, std::filesystem::path executable,
                           std::string icon)
    : name_(std::move(name)),
      entry_(std::move(entry_dir) / (name_ + ".desktop")),
      executable_(std::move(executable)),
      icon_(std::move(icon)) {}

std::optional<XdgAutostart> XdgAutostart::from_environment(std::string name, std::string icon) {
    auto config = platform::fs::config_home();
    auto exe = launch_executable();
    if (!config || !exe) return std::nullopt;
    return XdgAutostart(std::move(name), *config / "autostart", *exe, std::move(icon));
}

std::expected<void, std::string> XdgAutostart::enable() {
    auto text = autostart_entry(name_, executable_, icon_);
    if (!text) return std::unexpected(fmt::format("cannot write {} into a desktop entry", executable_.string()));
    std::error_code ec;
    // The folder may not exist yet in a new profile; one that is already there is no error.
    std::filesystem::create_directories(entry_.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", entry_.parent_path().string(), ec.message()));
    if (auto written = platform::fs::replace_file(entry_, *text); !written)
        return std::unexpected(fmt::format("{}: {}", entry_.string(), written.error()));
    return {};
}

std::expected<void, std::string> XdgAutostart::disable() {
    // A missing entry already means disabled, so disabling twice succeeds.
    if (::unlink(entry_.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(fmt::format("{}: {}", entry_.string(), system_error_text(errno)));
    return {};
}

}  // namespace zeduv_lib::settings
