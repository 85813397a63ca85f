#pragma once
// Test helper: sends the process's log to a private file and hands back the lines written since
// a capture began, without their time stamps ("WARN zeduv_data::settings message"). The folder of
// that file is removed when the test program ends.
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/log/log.hpp"
#include "zeduv_test/files.hpp"

namespace zeduv_test {

// The process's log file, set up on first use in a fresh folder of its own.
inline std::filesystem::path log_file() {
    static const std::filesystem::path file = [] {
        // Never destroyed: the logger may still write during the program's exit, after a static
        // folder would be gone; the folder is removed by the exit handler instead.
        static TempDir* dir = new TempDir("zeduv-test-log");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir->path, ec);
        });
        platform::log::Config config;
        config.directory = dir->path;
        config.to_stdout = false;
        config.level = platform::log::Level::Trace;
        config.max_file_size = 1ull << 40;
        platform::log::init(std::move(config));
        return platform::log::global()->file_path();
    }();
    return file;
}

class LogCapture {
public:
    // Records less severe than `shown` are left out (the program's own file holds Info and up).
    explicit LogCapture(platform::log::Level shown = platform::log::Level::Trace) : start_(size()), shown_(shown) {}

    std::vector<std::string> lines() const {
        std::ifstream in(log_file());
        in.seekg(static_cast<std::streamoff>(start_));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            // "[date][time][LEVEL][target] message" → "LEVEL target message"
            const auto level_at = line.find('[', line.find(']', line.find(']') + 1));
            const auto level_end = line.find(']', level_at);
            const auto target_end = line.find("] ", level_end + 1);
            if (!shown(line.substr(level_at + 1, level_end - level_at - 1))) continue;
            out.push_back(line.substr(level_at + 1, level_end - level_at - 1) + " " +
                          line.substr(level_end + 2, target_end - level_end - 2) + " " + line.substr(target_end + 2));
        }
        return out;
    }

private:
    bool shown(std::string_view level) const {
        for (int l = static_cast<int>(platform::log::Level::Error); l <= static_cast<int>(shown_); ++l)
            if (platform::log::level_name(static_cast<platform::log::Level>(l)) == level) return true;
        return false;
    }
    static std::uintmax_t size() {
        std::error_code ec;
        const auto n = std::filesystem::file_size(log_file(), ec);
        return ec ? 0 : n;
    }
    std::uintmax_t start_;
    platform::log::Level shown_;
};

inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zeduv_test
