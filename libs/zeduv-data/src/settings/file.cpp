#include "zeduv_data/settings/file.hpp"

#include <sys/stat.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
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

// What tells one state of the file from another: which file (or device) is at the path and,
// for a regular file, its size and times. A device's times move with its use, so they do not
// count for one.
struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    dev_t special = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static std::optional<FileState> of(const fs::path& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::nullopt;
        FileState state{.device = st.st_dev, .inode = st.st_ino, .mode = st.st_mode, .special = st.st_rdev};
        if (S_ISREG(st.st_mode)) {
            state.size = st.st_size;
            state.modified = st.st_mtim;
            state.changed = st.st_ctim;
        }
        return state;
    }
    bool operator==(const FileState& o) const {
        const auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return device == o.device && inode == o.inode && mode == o.mode && special == o.special && size == o.size &&
               same(modified, o.modified) && same(changed, o.changed);
    }
};

struct ReportedFault {
    std::optional<FileState> state;
    // The text read, when there was one: a rewrite within the clock's resolution keeps the times.
    std::optional<std::size_t> content;
    std::string fault;
    bool operator==(const ReportedFault&) const = default;
};

// The faults already logged, by path. Every load reads the file again (the settings command,
// the MCP tools, the display information), and a file that stays broken must not fill the log.
struct FaultMemory {
    std::mutex mutex;
    std::map<std::string, ReportedFault> by_path;
};

FaultMemory& fault_memory() {
    static FaultMemory memory;
    return memory;
}

}  // namespace

bool fault_is_news(const fs::path& path, std::string_view fault, std::optional<std::string_view> content) {
    ReportedFault now{FileState::of(path),
                      content ? std::optional(std::hash<std::string_view>{}(*content)) : std::nullopt,
                      std::string(fault)};
    auto& memory = fault_memory();
    std::lock_guard lock(memory.mutex);
    auto [it, inserted] = memory.by_path.try_emplace(path.string(), now);
    if (inserted) return true;
    if (it->second == now) return false;
    it->second = std::move(now);
    return true;
}

void forget_fault(const fs::path& path) {
    auto& memory = fault_memory();
    std::lock_guard lock(memory.mutex);
    memory.by_path.erase(path.string());
}

std::optional<std::string> read_settings_text(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        forget_fault(path);
        platform::log::info(kFileTarget, "settings file not found at {}, using defaults", path.string());
        return std::nullopt;
    }
    auto text = platform::fs::read_file(path, kSettingsReadLimit);
    std::optional<std::string> fault;
    if (!text) fault = text.error();
    else if (!is_utf8(*text)) fault = "stream did not contain valid UTF-8";
    if (fault) {
        if (fault_is_news(path, *fault, text ? std::optional<std::string_view>(*text) : std::nullopt))
            platform::log::error(kFileTarget, "failed to read settings file {}, using defaults: {}", path.string(),
                                 *fault);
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
