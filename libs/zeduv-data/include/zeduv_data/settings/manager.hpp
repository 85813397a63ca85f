#pragma once
// The life of a settings record around its file and its one live copy, for any record type that
// says which parts validation visits, in order: `void sections(Check& check)`.
//
// The host is the application's side: `std::optional<std::filesystem::path> data_dir()`,
// `LiveRecord<T>& live()` (the live copy), `void apply(const T& next, const T& previous)` (what
// a change means for the program) and `void emit_settings_changed()`.

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "platform/log/fatal.hpp"
#include "platform/log/log.hpp"
#include "zeduv_data/settings/file.hpp"
#include "zeduv_data/settings/lock_order.hpp"
#include "zeduv_data/settings/validation.hpp"

namespace zeduv_data::settings {

inline constexpr std::string_view kManagerTarget = "zeduv_data::settings::manager";
inline constexpr std::string_view kSettingsFileName = "settings.json";

// True when the metadata of `path` can be read (it exists and the folders on the way are open).
inline bool metadata_readable(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The one live copy of a record, behind an ordinary mutex. It is locked only to copy the record
// out or to replace it, never across input, output or a call into another part of the program.
template <class T>
class LiveRecord {
public:
    explicit LiveRecord(T value) : value_(std::move(value)) {}

    T copy() const {
        std::lock_guard lock(mutex_);
        lock_order::SettingsHeld held;
        return value_;
    }

    // Puts `value` in place and hands back the record it replaced.
    T replace(const T& value) {
        std::lock_guard lock(mutex_);
        lock_order::SettingsHeld held;
        T previous = std::exchange(value_, value);
        return previous;
    }

    // Runs `fn(const T&)` or `fn(T&)` with the lock held; for short reads and in-memory changes.
    template <class Fn>
    decltype(auto) with(Fn&& fn) const {
        std::lock_guard lock(mutex_);
        lock_order::SettingsHeld held;
        return std::forward<Fn>(fn)(std::as_const(value_));
    }
    template <class Fn>
    decltype(auto) with_mut(Fn&& fn) {
        std::lock_guard lock(mutex_);
        lock_order::SettingsHeld held;
        return std::forward<Fn>(fn)(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_;
};

template <class T>
struct SettingsManager {
    // The data directory joined with "settings.json"; a directory that cannot be resolved is a
    // programming fault (start-up resolved it before anything else).
    template <class Host>
    static std::filesystem::path path(Host& host) {
        auto dir = host.data_dir();
        if (!dir) platform::log::fatal("failed to resolve app data dir");
        return *dir / kSettingsFileName;
    }

    // True when the file's metadata can be read.
    template <class Host>
    static bool exists(Host& host) {
        return metadata_readable(path(host));
    }

    // The file's record, repaired; the defaults when it is absent, unreadable or unparsable.
    // A repaired file that exists is rewritten once. Never fails.
    template <class Host>
    static T load(Host& host) {
        const auto file = path(host);
        T record = load_json_or_default<T>(file);
        const auto repaired = Check::repair(record, &T::sections);
        if (!repaired.empty()) {
            for (const auto& error : repaired)
                platform::log::warn(kManagerTarget, "settings file {}: {}, repaired", file.string(), error.text());
            if (metadata_readable(file)) {
                if (auto written = write_json(file, record); !written)
                    platform::log::error(kManagerTarget, "failed to write the repaired settings: {}", written.error());
            }
        }
        return record;
    }

    // Validates, then writes the file. Nothing is written or logged on a violation.
    template <class Host>
    static std::expected<void, SettingsError> save(const T& record, Host& host) {
        if (auto valid = Check::validate(record, &T::sections); !valid)
            return std::unexpected(SettingsError{std::move(valid.error())});
        const auto file = path(host);
        if (auto written = write_json(file, record); !written)
            return std::unexpected(SettingsError{SettingsError::File{std::move(written.error())}});
        platform::log::info(kManagerTarget, "settings saved to {}", file.string());
        return {};
    }

    // Saves, replaces the live copy, applies the new record against the one it replaced, and
    // announces the change. On an error nothing but the log has changed.
    template <class Host>
    static std::expected<void, SettingsError> update(Host& host, const T& record) {
        if (auto saved = save(record, host); !saved) {
            platform::log::error(kManagerTarget, "settings not saved, in-memory settings unchanged: {}",
                                 saved.error().text());
            return saved;
        }
        const T previous = host.live().replace(record);
        host.apply(record, previous);
        host.emit_settings_changed();
        return {};
    }
};

}  // namespace zeduv_data::settings
