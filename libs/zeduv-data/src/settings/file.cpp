#include "zeduv_data/settings/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>

namespace zeduv_data::settings::detail {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int code) { return std::error_code(code, std::system_category()).message(); }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < text.size()) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        if (byte(i + 1) < low || byte(i + 1) > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

// The whole content of the file, or the error text.
std::expected<std::string, std::string> read_all(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno_text(errno));
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            return std::unexpected(errno_text(code));
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes `text` to `target` through a temporary file in the same folder: flushed, then renamed
// over the target, then the folder flushed so that the rename itself survives a crash. An
// existing target keeps its permissions.
std::expected<void, std::string> atomic_write(const fs::path& target, std::string_view text) {
    static std::atomic<unsigned> counter{0};
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    struct stat existing {};
    const bool keep_mode = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir / fmt::format(".{}.tmp-{}-{}", target.filename().string(), ::getpid(), counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return std::unexpected(errno_text(errno));

    const auto fail = [&](int code) -> std::expected<void, std::string> {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(errno_text(code));
    };
    if (keep_mode && ::fchmod(fd, existing.st_mode & 07777) != 0) return fail(errno);
    if (!write_all(fd, text)) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);

    if (const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
        ::fsync(dir_fd);  // the new file is in place; a failure here only weakens durability
        ::close(dir_fd);
    }
    return {};
}

}  // namespace

std::optional<std::string> read_settings_text(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        platform::log::info(kFileTarget, "settings file not found at {}, using defaults", path.string());
        return std::nullopt;
    }
    auto text = read_all(path);
    if (text && !is_utf8(*text)) text = std::unexpected(std::string("stream did not contain valid UTF-8"));
    if (!text) {
        platform::log::error(kFileTarget, "failed to read settings file {}, using defaults: {}", path.string(),
                             text.error());
        return std::nullopt;
    }
    return std::move(*text);
}

std::expected<void, std::string> create_settings_dir(const fs::path& path) {
    if (!path.has_parent_path()) return {};
    const fs::path dir = path.parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        platform::log::error(kFileTarget, "failed to create settings dir {}: {}", dir.string(), ec.message());
        return std::unexpected(ec.message());
    }
    return {};
}

void keep_unreadable_copy(const fs::path& path, bool (*parses)(std::string_view text)) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
    auto text = read_all(path);
    if (text && is_utf8(*text) && parses(*text)) return;

    fs::path copy = path;
    copy += ".invalid";
    auto kept = text ? atomic_write(copy, *text) : std::unexpected(text.error());
    if (!kept) {
        platform::log::warn(kFileTarget, "failed to keep a copy of the unreadable settings file {}: {}", path.string(),
                            kept.error());
        return;
    }
    platform::log::warn(kFileTarget, "settings file {} could not be read, kept a copy at {}", path.string(),
                        copy.string());
}

std::expected<void, std::string> replace_settings_file(const fs::path& path, std::string_view text) {
    // A settings file that is a link (kept with the user's other dotfiles, say) is replaced at the
    // place it points to, so that the link stays a link.
    fs::path target = path;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        if (auto resolved = fs::canonical(path, ec); !ec) target = resolved;
    }
    auto written = atomic_write(target, text);
    if (!written) {
        platform::log::error(kFileTarget, "failed to write settings file {}: {}", path.string(), written.error());
    }
    return written;
}

}  // namespace zeduv_data::settings::detail
