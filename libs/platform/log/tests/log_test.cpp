/*
 * Tests the line format and the file logger against real temporary folders. Each logger gets a
 * clock lambda in place of the system time, so line stamps and the names of rotated files can be
 * compared as exact text. The tests write through the logger, then read the folder's listing, file
 * sizes or contents while the logger is still alive, so a line must have reached the file by the
 * time `write` returns.
 */
#include "platform/log/log.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include "zeduv_test/files.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace platform::log;
using std::chrono::system_clock;

namespace {

using zeduv_test::read_file;
using zeduv_test::TempDir;

// Sorted because directory iteration has no defined order. '.' sorts before '_', so the current
// "zeduv.log" comes ahead of the rotated files, which then follow by time.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// 2026-03-05 07:08:09 UTC
system_clock::time_point fixed_time(int extra_seconds = 0) {
    return system_clock::from_time_t(1772694489 + extra_seconds);
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected texts are in UTC, so the zone is pinned for the whole process, and `tzset`
        // makes the C library take up the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

}  // namespace

TEST_F(LogTest, FormatsLinesWithDateTimeLevelAndTarget) {
    const struct {
        Level level;
        std::string_view target, message, line;
    } cases[] = {
        {Level::Info, "zeduv_lib", "Zeduv 1.0 starting", "[2026-03-05][07:08:09][INFO][zeduv_lib] Zeduv 1.0 starting"},
        {Level::Error, "zeduv_data::settings::manager", "panic: x",
         "[2026-03-05][07:08:09][ERROR][zeduv_data::settings::manager] panic: x"},
        {Level::Warn, "webview::App.tsx:3", "", "[2026-03-05][07:08:09][WARN][webview::App.tsx:3] "},
        // A message cannot forge a second line or send terminal escapes.
        {Level::Info, "t", "a\n[2026-01-01][00:00:00][ERROR][x] forged\r\x1b[31m\t",
         "[2026-03-05][07:08:09][INFO][t] a\\n[2026-01-01][00:00:00][ERROR][x] forged\\r\\x1b[31m\\t"},
        {Level::Info, "t\nx", "ü ok", "[2026-03-05][07:08:09][INFO][t\\nx] ü ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_line(fixed_time(), c.level, c.target, c.message), c.line);
    }
}

// The "logs" subfolder does not exist beforehand; the logger has to create it.
TEST_F(LogTest, WritesInfoAndAboveOnlyToTheFile) {
    TempDir dir;
    Logger logger({.directory = dir.path / "logs", .to_stdout = false, .clock = [] { return fixed_time(); }});
    logger.write(Level::Trace, "t", "trace");
    logger.write(Level::Debug, "t", "debug");
    logger.write(Level::Info, "t", "info");
    logger.write(Level::Warn, "t", "warn");
    logger.write(Level::Error, "t", "error");
    EXPECT_EQ(read_file(dir.path / "logs" / "zeduv.log"),
              "[2026-03-05][07:08:09][INFO][t] info\n"
              "[2026-03-05][07:08:09][WARN][t] warn\n"
              "[2026-03-05][07:08:09][ERROR][t] error\n");
    EXPECT_FALSE(logger.enabled(Level::Debug));
}

TEST_F(LogTest, RotatesBeforeAWriteWouldPassTheLimitAndKeepsTheThreeNewest) {
    TempDir dir;
    // The clock captures this by reference, so changing it between writes moves the logger's time.
    int tick = 0;
    // Each line "[2026-03-05][07:08:09][INFO][t] 0123456789\n" is 43 bytes.
    Logger logger(
        {.directory = dir.path, .max_file_size = 100, .to_stdout = false, .clock = [&] { return fixed_time(tick); }});
    const std::string msg = "0123456789";
    logger.write(Level::Info, "t", msg);  // 43
    logger.write(Level::Info, "t", msg);  // 86: still within the limit
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"zeduv.log"});
    // The rotated file is named after the moment of rotation, 07:08:10, although both lines in it
    // are stamped 07:08:09.
    tick = 1;
    logger.write(Level::Info, "t", msg);  // would reach 129: rotate first
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"zeduv.log", "zeduv_2026-03-05_07-08-10.log"}));
    EXPECT_EQ(fs::file_size(dir.path / "zeduv_2026-03-05_07-08-10.log"), 86u);
    EXPECT_EQ(fs::file_size(dir.path / "zeduv.log"), 43u);

    // Each pass starts with 43 bytes in the current file: the first line brings it to 86, the
    // second would reach 129 and rotates. With the earlier rotation that makes six, stamped :10 to
    // :15, of which :13, :14 and :15 remain.
    for (tick = 2; tick <= 6; ++tick) {
        logger.write(Level::Info, "t", msg);
        logger.write(Level::Info, "t", msg);
    }
    EXPECT_EQ(names_in(dir.path),
              (std::vector<std::string>{"zeduv.log", "zeduv_2026-03-05_07-08-13.log", "zeduv_2026-03-05_07-08-14.log",
                                        "zeduv_2026-03-05_07-08-15.log"}));
}

// The line is 64 bytes against a limit of 10. Rotating an empty file would not make room, and
// would only leave an empty rotated file behind.
TEST_F(LogTest, OversizedLineGoesIntoAnEmptyFileWithoutRotating) {
    TempDir dir;
    Logger logger(
        {.directory = dir.path, .max_file_size = 10, .to_stdout = false, .clock = [] { return fixed_time(); }});
    logger.write(Level::Info, "t", "a message longer than the limit");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"zeduv.log"});
}

TEST_F(LogTest, TwoRotationsInOneSecondKeepBothFiles) {
    TempDir dir;
    Logger logger(
        {.directory = dir.path, .max_file_size = 50, .to_stdout = false, .clock = [] { return fixed_time(); }});
    // At 43 bytes a line and a limit of 50, the second and third writes both rotate. The clock
    // stands still, so both want the same name and the later one takes the suffix "_1" instead of
    // overwriting the first.
    for (int i = 0; i < 3; ++i) logger.write(Level::Info, "t", "0123456789");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"zeduv.log", "zeduv_2026-03-05_07-08-09.log",
                                                            "zeduv_2026-03-05_07-08-09_1.log"}));
}

TEST_F(LogTest, UnusableFolderLeavesStandardOutputWorking) {
    // A file where the folder should be makes it unusable, also for root.
    TempDir dir;
    // The temporary stream closes at the end of this statement, so the blocking file exists before
    // the logger is built.
    std::ofstream(dir.path / "blocker") << "not a folder";
    Logger logger(
        {.directory = dir.path / "blocker" / "logs", .to_stdout = true, .clock = [] { return fixed_time(); }});
    EXPECT_FALSE(logger.file_available());
    // Capture starts after construction, so only the output of `write` is compared.
    testing::internal::CaptureStdout();
    logger.write(Level::Info, "t", "still here");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[2026-03-05][07:08:09][INFO][t] still here\n");
}
