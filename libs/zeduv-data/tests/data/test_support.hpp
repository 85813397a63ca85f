#pragma once

#include "zeduv_test/files.hpp"
// Helpers of the data tests: temporary folders, databases made with the `sqlite3` tool from
// SQL text in fixtures/, and the log records written since a mark.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log/log.hpp"

namespace zeduv_data::data::testing {

using zeduv_test::read_file;
using zeduv_test::TempDir;

namespace fs = std::filesystem;

inline fs::path fixture(std::string_view name) { return fs::path(ZEDUV_DATA_FIXTURES) / name; }

// Writes a database at `db` with the `sqlite3` tool: the fixture's SQL, then `extra`.
inline void make_database(const fs::path& db, std::string_view fixture_name, std::string_view extra = {}) {
    const std::string command = "sqlite3 -bail '" + db.string() + "'";
    FILE* pipe = popen(command.c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    const std::string sql = read_file(fixture(fixture_name)) + "\n" + std::string(extra) + "\n";
    fwrite(sql.data(), 1, sql.size(), pipe);
    ASSERT_EQ(pclose(pipe), 0) << "sqlite3 failed on " << fixture_name;
}

// The process's logger writes to a file in a private folder; records are read back as
// "LEVEL target message" lines, without the time stamp.
class LogCapture {
public:
    LogCapture() {
        [[maybe_unused]] static TempDir* dir = [] {
            auto* d = new TempDir();
            platform::log::init(platform::log::Config{.directory = d->path, .to_stdout = false});
            return d;
        }();
        path_ = platform::log::global()->file_path();
        mark_ = read_file(path_).size();
    }

    std::vector<std::string> lines() const {
        const std::string text = read_file(path_).substr(mark_);
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            // "[date][time][LEVEL][target] message" -> "LEVEL target message"
            auto level_start = line.find("][", line.find("][") + 2) + 2;
            auto level_end = line.find(']', level_start);
            auto target_end = line.find("] ", level_end);
            out.push_back(line.substr(level_start, level_end - level_start) + " " +
                          line.substr(level_end + 2, target_end - level_end - 2) + " " + line.substr(target_end + 2));
        }
        return out;
    }

private:
    fs::path path_;
    std::size_t mark_ = 0;
};

}  // namespace zeduv_data::data::testing
