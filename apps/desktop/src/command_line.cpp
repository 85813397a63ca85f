/*
 * Looks through the arguments for the first one it can answer, prints that text and turns the
 * result of writing into an exit status. An empty text means that nothing matched and the program
 * should start.
 */
#include "command_line.hpp"

#include "app_config.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace zeduv_lib::command_line {

namespace {

// A format string: both {0} become the application's identifier, and a literal brace would have to
// be doubled.
constexpr std::string_view kHelp =
    "usage: zeduv [--help | --version]\n"
    "\n"
    "Zeduv lives in the system tray and reminds you through the day to stop for a short guided\n"
    "breath. Started without options it runs in the background; its tray menu starts a breath,\n"
    "opens the settings, pauses the reminders and quits. Only one instance runs per session: a\n"
    "second start ends at once.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "The settings, the database and the log live in $XDG_DATA_HOME/{0}\n"
    "(~/.local/share/{0}). The tray icon needs a panel that shows StatusNotifier\n"
    "items; on GNOME, the AppIndicator extension (gnome-shell-extension-appindicator).\n";

}  // namespace

std::optional<int> answer(std::span<const char* const> args, std::FILE* out) {
    std::string text;
    // The first match wins: "--version --help" prints only the version.
    for (const char* arg : args) {
        if (arg == nullptr) continue;
        const std::string_view a(arg);
        if (a == "--help") {
            text = fmt::format(fmt::runtime(kHelp), config::kIdentifier);
            break;
        }
        if (a == "--version") {
            text = fmt::format("zeduv {}\n", config::kVersion);
            break;
        }
    }
    if (text.empty()) return std::nullopt;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // The flush matters because fwrite may only have filled the buffer; a full disk can show up
    // just here.
    return written && std::fflush(out) == 0 ? 0 : 1;
}

}  // namespace zeduv_lib::command_line
