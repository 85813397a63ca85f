/*
 * Writes, reads and removes mcp.json, the file from which another process of the same user can
 * learn the server's address and token. Because the record holds the token, read insists that the
 * file belongs to this user and is closed to group and others before it parses anything.
 */
#include "toolgate/discovery.hpp"

#include <unistd.h>
#include <cerrno>

#include <fmt/format.h>

namespace toolgate::discovery {

std::string render(const Discovery& record) { return platform::json::to_pretty_text(record); }

std::expected<void, secure_fs::IoError> write(const std::filesystem::path& dir, const Discovery& record) {
    return secure_fs::write_private(dir / "mcp.json", render(record));
}

// A file that is already gone counts as removed, so the call can be repeated.
std::expected<void, secure_fs::IoError> remove(const std::filesystem::path& dir) {
    if (::unlink((dir / "mcp.json").c_str()) != 0 && errno != ENOENT)
        return std::unexpected(secure_fs::os_error(errno));
    return {};
}

std::expected<Discovery, secure_fs::IoError> read(const std::filesystem::path& dir) {
    const auto path = dir / "mcp.json";
    auto file = secure_fs::read_small(path, 64 * 1024);
    if (!file) {
        if (const auto* outcome = std::get_if<secure_fs::ReadOutcome>(&file.error())) {
            // The ENOENT code lets a caller tell an absent file from one that exists but is
            // refused.
            if (*outcome == secure_fs::ReadOutcome::Missing)
                return std::unexpected(secure_fs::IoError{fmt::format("{} does not exist", path.string()), ENOENT});
            return std::unexpected(
                secure_fs::IoError{fmt::format("{} is a symlink; refusing to use it", path.string())});
        }
        return std::unexpected(std::get<secure_fs::IoError>(file.error()));
    }
    if (file->truncated) return std::unexpected(secure_fs::IoError{fmt::format("{} is too large", path.string())});
    // Mode 0600 passes; 0640 & 077 is 040, so that file is refused.
    if (file->status.st_uid != ::geteuid() || (file->status.st_mode & 077) != 0)
        return std::unexpected(
            secure_fs::IoError{fmt::format("{} is not private to this user; refusing to use it", path.string())});
    auto record = platform::json::from_text<Discovery>(file->bytes);
    if (!record)
        return std::unexpected(
            secure_fs::IoError{fmt::format("{} is not a discovery file: {}", path.string(), record.error().message())});
    return std::move(*record);
}

}  // namespace toolgate::discovery
