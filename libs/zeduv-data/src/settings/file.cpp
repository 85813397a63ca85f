#include "zeduv_data/settings/file.hpp"

#include <sys/stat.h>

#include <optional>
#include <system_error>

#include "platform/fs/files.hpp"

namespace zeduv_data::settings::detail {

namespace fs = std::filesystem;

namespace {

// Far above any real settings file; a file past it is not read (a link to an endless device, say).
constexpr std::size_t kSettingsReadLimit = 4 * 1024 * 1024;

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

}  // namespace

std::optional<std::string> read_settings_text(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        platform::log::info(kFileTarget, "settings file not found at {}, using defaults", path.string());
        return std::nullopt;
    }
    auto text = platform::fs::read_file(path, kSettingsReadLimit);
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
    // Only a regular file has content to keep (a FIFO or a device at the path has none).
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    auto text = platform::fs::read_file(path, kSettingsReadLimit);
    if (text && is_utf8(*text) && parses(*text)) return;

    fs::path copy = path;
    copy += ".invalid";
    auto kept = text ? platform::fs::replace_file(copy, *text) : std::unexpected(text.error());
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
    auto written = platform::fs::replace_file(path, text);
    if (!written) {
        platform::log::error(kFileTarget, "failed to write settings file {}: {}", path.string(), written.error());
    }
    return written;
}

}  // namespace zeduv_data::settings::detail
