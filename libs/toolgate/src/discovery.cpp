#include "toolgate/discovery.hpp"

#include <cerrno>
#include <unistd.h>

namespace toolgate::discovery {

std::string render(const Discovery& record) { return platform::json::to_pretty_text(record); }

std::expected<void, secure_fs::IoError> write(const std::filesystem::path& dir, const Discovery& record) {
    return secure_fs::write_private(dir / "mcp.json", render(record));
}

std::expected<void, secure_fs::IoError> remove(const std::filesystem::path& dir) {
    if (::unlink((dir / "mcp.json").c_str()) != 0 && errno != ENOENT) return std::unexpected(secure_fs::os_error(errno));
    return {};
}

}  // namespace toolgate::discovery
