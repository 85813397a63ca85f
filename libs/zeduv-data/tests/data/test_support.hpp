#pragma once

#include "zeduv_test/files.hpp"
#include "zeduv_test/log_capture.hpp"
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

// The log records written since a mark, as "LEVEL target message" lines, at the levels the
// program's log file keeps.
struct LogCapture : zeduv_test::LogCapture {
    LogCapture() : zeduv_test::LogCapture(platform::log::Level::Info) {}
};

}  // namespace zeduv_data::data::testing
