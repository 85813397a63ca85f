#include "target.hpp"

#include <cctype>
#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "toolgate/discovery.hpp"

namespace stdio_bridge {

namespace {

bool valid_app_id(std::string_view id) {
    if (id.empty() || id.size() > 255 || id == "." || id == "..") return false;
    for (unsigned char c : id)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_')) return false;
    return true;
}

}  // namespace

std::expected<Options, std::string> parse_options(std::span<const char* const> args) {
    Options out;
    bool have_id = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            out.help = true;
        } else if (arg == "--version") {
            out.version = true;
        } else if (arg == "--app-id" || arg.starts_with("--app-id=")) {
            if (arg == "--app-id") {
                if (i + 1 >= args.size()) return std::unexpected(std::string("--app-id needs a value"));
                out.app_id = args[++i];
            } else {
                out.app_id = arg.substr(std::string_view("--app-id=").size());
            }
            if (!valid_app_id(out.app_id))
                return std::unexpected("not an application identifier: " + platform::json::debug_quoted(out.app_id));
            have_id = true;
        } else {
            return std::unexpected("unknown argument " + platform::json::debug_quoted(arg));
        }
    }
    if (!have_id && !out.help && !out.version) return std::unexpected(std::string("--app-id is required"));
    return out;
}

std::optional<std::filesystem::path> bridge_dir(std::string_view app_id, const platform::fs::Environment& env) {
    auto data = platform::fs::app_data_dir(app_id, env);
    if (!data) return std::nullopt;
    return *data / "toolgate";
}

std::expected<Target, std::string> target_from(std::string_view url, std::string token) {
    const auto refuse = [&] {
        return std::unexpected("not a local MCP address: " + platform::json::debug_quoted(url));
    };
    constexpr std::string_view kScheme = "http://";
    if (!url.starts_with(kScheme)) return refuse();
    std::string_view rest = url.substr(kScheme.size());
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    Target out;
    out.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    std::string_view host, port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos || authority.substr(close + 1).size() < 2 || authority[close + 1] != ':')
            return refuse();
        host = authority.substr(1, close - 1);
        port = authority.substr(close + 2);
    } else {
        const auto colon = authority.rfind(':');
        if (colon == std::string_view::npos) return refuse();
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host == "127.0.0.1" || host == "localhost") out.host = "127.0.0.1";
    else if (host == "::1") out.host = "::1";
    else return refuse();
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) return refuse();
    for (char c : out.path)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return refuse();
    out.port = static_cast<std::uint16_t>(value);
    out.token = std::move(token);
    out.url = std::string(url);
    return out;
}

std::expected<Target, TargetError> read_target(const std::filesystem::path& dir) {
    auto record = toolgate::discovery::read(dir);
    if (!record) return std::unexpected(TargetError{record.error().text, record.error().code == ENOENT});
    auto target = target_from(record->url, std::move(record->token));
    if (!target) return std::unexpected(TargetError{target.error()});
    target->pid = static_cast<pid_t>(record->pid);
    return std::move(*target);
}

}  // namespace stdio_bridge
