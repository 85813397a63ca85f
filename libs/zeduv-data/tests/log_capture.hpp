/*
 * Points the global log at one file, set up by the first call to log_file(), and reads back its
 * tail from the byte offset a LogCapture noted when it was built. Captures share that file, so a
 * later one does not disturb an earlier one. Folder listings come sorted, ready to be compared
 * before and after an action.
 */
#pragma once

#include "zeduv_test/files.hpp"
// Test helper: sends the process's log to a private file and hands back the lines written since
// the capture began, without their time stamps ("WARN zeduv_data::settings message").
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log/log.hpp"

namespace zeduv_test {

inline std::filesystem::path log_file() {
    static const std::filesystem::path file = [] {
        // mkdtemp fills in the name in place. The array is static so that the exit handler, which
        // cannot capture anything, still finds the folder to remove.
        static char tmpl[] = "/tmp/zeduv-settings-log-XXXXXX";
        std::filesystem::path dir = ::mkdtemp(tmpl);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(tmpl, ec);
        });
        platform::log::Config config;
        config.directory = dir;
        config.to_stdout = false;
        config.level = platform::log::Level::Trace;
        // Offsets into the file must stay valid, so the limit of 2^40 bytes is far beyond what
        // tests write.
        config.max_file_size = 1ull << 40;
        platform::log::init(std::move(config));
        return platform::log::global()->file_path();
    }();
    return file;
}

class LogCapture {
public:
    LogCapture() : start_(size()) {}

    std::vector<std::string> lines() const {
        std::ifstream in(log_file());
        in.seekg(static_cast<std::streamoff>(start_));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            // "[date][time][LEVEL][target] message" → "LEVEL target message"
            const auto level_at = line.find('[', line.find(']', line.find(']') + 1));
            // In "[d][t][WARN][x] msg" level_at is the third opening bracket, so this finds the
            // end of WARN.
            const auto level_end = line.find(']', level_at);
            const auto target_end = line.find("] ", level_end + 1);
            out.push_back(line.substr(level_at + 1, level_end - level_at - 1) + " " +
                          line.substr(level_end + 2, target_end - level_end - 2) + " " + line.substr(target_end + 2));
        }
        return out;
    }

private:
    static std::uintmax_t size() {
        std::error_code ec;
        const auto n = std::filesystem::file_size(log_file(), ec);
        return ec ? 0 : n;
    }
    std::uintmax_t start_;
};

inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zeduv_test
