#include "bridge_path.hpp"

#include "app_config.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace zeduv_lib {

namespace {
namespace fs = std::filesystem;

std::optional<std::string> read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
}

std::string errno_text() { return std::strerror(errno); }

// Copies `source` to `target` through a uniquely named temporary file in the target's folder,
// flushed and made executable before it is renamed into place: two launches at once never
// install a half-written program.
std::expected<void, std::string> install(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    auto bytes = read_whole(source);
    if (!bytes) return std::unexpected(fmt::format("cannot read {}: {}", source.string(), errno_text()));
    std::string tmp = (target.parent_path() / (target.filename().string() + ".XXXXXX.new")).string();
    const int fd = ::mkstemps(tmp.data(), 4);
    if (fd < 0) return std::unexpected(errno_text());
    std::size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t n = ::write(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string error = errno_text();
            ::close(fd);
            return std::unexpected(error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::fchmod(fd, 0755) != 0) {
        const std::string error = errno_text();
        ::close(fd);
        return std::unexpected(error);
    }
    if (::close(fd) != 0) return std::unexpected(errno_text());
    if (::rename(tmp.c_str(), target.c_str()) != 0) return std::unexpected(errno_text());
    return {};
}
}  // namespace

fs::path resolve_bridge_path(const std::optional<fs::path>& executable,
                             const std::function<std::optional<std::string>(const char*)>& env,
                             std::string_view identifier) {
    const fs::path beside = executable ? executable->parent_path() / kBridgeName : fs::path(kBridgeName);
    if (!env("APPIMAGE")) return beside;
    std::optional<fs::path> data_home;
    if (auto xdg = env("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
        data_home = fs::path(*xdg);
    } else if (auto home = env("HOME")) {
        data_home = fs::path(*home) / ".local" / "share";
    }
    if (!data_home) return beside;
    const fs::path installed = *data_home / identifier / "bin" / kBridgeName;
    auto ours = read_whole(beside);
    auto theirs = read_whole(installed);
    if (ours && theirs && *ours == *theirs) return installed;
    if (auto done = install(beside, installed); !done) {
        std::fprintf(stderr, "failed to install %s to %s: %s\n", std::string(kBridgeName).c_str(),
                     installed.c_str(), done.error().c_str());
        return beside;
    }
    return installed;
}

fs::path resolve_bridge_path() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return resolve_bridge_path(ec ? std::nullopt : std::optional<fs::path>(exe),
                               [](const char* name) -> std::optional<std::string> {
                                   const char* v = std::getenv(name);
                                   return v ? std::optional<std::string>(v) : std::nullopt;
                               },
                               config::kIdentifier);
}

}  // namespace zeduv_lib
