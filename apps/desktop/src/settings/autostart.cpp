#include "settings/autostart.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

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
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
                out += c;
        }
    }
    return out;
}

std::string system_error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Writes `text` beside `path` under a temporary name, flushes it and renames it over `path`.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view text) {
    const auto temp = path.parent_path() / ("." + path.filename().string() + ".tmp");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(fmt::format("{}: {}", temp.string(), system_error_text(errno)));
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return std::unexpected(fmt::format("{}: {}", temp.string(), system_error_text(error)));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return std::unexpected(fmt::format("{}: {}", temp.string(), system_error_text(error)));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return std::unexpected(fmt::format("{}: {}", path.string(), system_error_text(error)));
    }
    return {};
}

std::optional<std::filesystem::path> config_home() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
    return std::nullopt;
}

std::optional<std::filesystem::path> launch_executable() {
    if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage) return std::filesystem::path(appimage);
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return self;
}

}  // namespace

std::optional<std::string> desktop_exec_argument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escape_string_value(quoted);
}

std::optional<std::string> autostart_entry(std::string_view name, const std::filesystem::path& executable) {
    auto exec = desktop_exec_argument(executable.string());
    auto shown = escape_string_value(name);
    if (!exec || !shown) return std::nullopt;
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name={0}\n"
        "Comment={0} startup script\n"
        "Exec={1}\n"
        "StartupNotify=false\n"
        "Terminal=false\n",
        *shown, *exec);
}

XdgAutostart::XdgAutostart(std::string name, std::filesystem::path entry_dir, std::filesystem::path executable)
    : name_(std::move(name)), entry_(std::move(entry_dir) / (name_ + ".desktop")), executable_(std::move(executable)) {}

std::optional<XdgAutostart> XdgAutostart::from_environment(std::string name) {
    auto config = config_home();
    auto exe = launch_executable();
    if (!config || !exe) return std::nullopt;
    return XdgAutostart(std::move(name), *config / "autostart", *exe);
}

std::expected<void, std::string> XdgAutostart::enable() {
    auto text = autostart_entry(name_, executable_);
    if (!text) return std::unexpected(fmt::format("cannot write {} into a desktop entry", executable_.string()));
    std::error_code ec;
    std::filesystem::create_directories(entry_.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", entry_.parent_path().string(), ec.message()));
    return replace_file(entry_, *text);
}

std::expected<void, std::string> XdgAutostart::disable() {
    if (::unlink(entry_.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(fmt::format("{}: {}", entry_.string(), system_error_text(errno)));
    return {};
}

}  // namespace zeduv_lib::settings
