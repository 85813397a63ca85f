/*
 * Decides which path to give out for the companion program, and refreshes the copy under the data
 * folder when running from an AppImage. The overload without arguments gathers the real executable
 * path and environment and passes them to the other, which makes every decision. Each failure on
 * the way falls back to the path beside the executable.
 */
#include "bridge_path.hpp"

#include "app_config.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <expected>

#include "platform/fs/files.hpp"
#include "platform/fs/xdg.hpp"

namespace zeduv_lib {

namespace {
namespace fs = std::filesystem;

// Far above the size of the companion program.
constexpr std::size_t kBridgeReadLimit = 256 * 1024 * 1024;

// Writes the program whole and renames it into place, executable from the start: two launches at
// once never install a half-written program.
std::expected<void, std::string> install(const fs::path& source, const std::expected<std::string, std::string>& bytes,
                                         const fs::path& target) {
    // A failed read of the source ends here, before a folder is created or the target touched.
    if (!bytes) return std::unexpected(fmt::format("cannot read {}: {}", source.string(), bytes.error()));
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    return platform::fs::replace_file(target, *bytes, {.mode = 0755});
}
}  // namespace

fs::path resolve_bridge_path(const std::optional<fs::path>& executable, const platform::fs::Environment& env,
                             std::string_view identifier) {
    // With no known executable this is the bare program name, a relative path.
    const fs::path beside = executable ? executable->parent_path() / kBridgeName : fs::path(kBridgeName);
    if (!env("APPIMAGE")) return beside;
    auto data_dir = platform::fs::app_data_dir(identifier, env);
    if (!data_dir) return beside;
    const fs::path installed = *data_dir / "bin" / kBridgeName;
    auto ours = platform::fs::read_file(beside, kBridgeReadLimit);
    auto theirs = platform::fs::read_file(installed, kBridgeReadLimit);
    // Comparing whole contents spares a rewrite at each launch, yet replaces the copy once the
    // program differs. A missing or unreadable copy also leads to an install.
    if (ours && theirs && *ours == *theirs) return installed;
    if (auto done = install(beside, ours, installed); !done) {
        std::fprintf(stderr, "failed to install %s to %s: %s\n", std::string(kBridgeName).c_str(), installed.c_str(),
                     done.error().c_str());
        return beside;
    }
    return installed;
}

fs::path resolve_bridge_path() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    // An unreadable link becomes an empty optional, not an empty path.
    return resolve_bridge_path(ec ? std::nullopt : std::optional<fs::path>(exe), platform::fs::process_environment,
                               config::kIdentifier);
}

}  // namespace zeduv_lib
