#include "platform/lazy/pages.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using platform::lazy::clean_library_pages;
using platform::lazy::drop_all_clean_library_pages;

// One mapping of smaps text with the fields the choice reads.
std::string mapping(const std::string& range, const std::string& perms, const std::string& path, int rss_kib,
                    int anonymous_kib = 0, int private_dirty_kib = 0, int swap_kib = 0) {
    std::ostringstream out;
    out << range << ' ' << perms << " 00000000 08:01 1234                       " << path << '\n'
        << "Size:               " << 4 * rss_kib + 4 << " kB\n"
        << "KernelPageSize:        4 kB\n"
        << "Rss:                " << rss_kib << " kB\n"
        << "Pss:                " << rss_kib << " kB\n"
        << "Private_Dirty:      " << private_dirty_kib << " kB\n"
        << "Anonymous:          " << anonymous_kib << " kB\n"
        << "AnonHugePages:         0 kB\n"
        << "Swap:               " << swap_kib << " kB\n"
        << "SwapPss:            " << swap_kib << " kB\n"
        << "VmFlags: rd ex mr mw me\n";
    return out.str();
}

TEST(CleanLibraryPages, OnlyUntouchedCopiesOfLibraryFilesAreChosen) {
    struct Case {
        std::string what;
        std::string text;
        bool chosen;
    };
    const Case cases[] = {
        {"library code", mapping("7f0000000000-7f0000100000", "r-xp", "/usr/lib/libx.so.1", 64), true},
        {"library constants", mapping("7f0000100000-7f0000200000", "r--p", "/usr/lib/libx.so.1", 8), true},
        {"relocated data made read-only",
         mapping("7f0000200000-7f0000210000", "r--p", "/usr/lib/libx.so.1", 16, 16, 16), false},
        {"a page copied on write, now clean", mapping("7f0000210000-7f0000220000", "r--p", "/usr/lib/libx.so.1", 16, 4),
         false},
        {"a page of its own swapped out",
         mapping("7f0000220000-7f0000230000", "r-xp", "/usr/lib/libx.so.1", 8, 0, 0, 4), false},
        {"writable data", mapping("7f0000230000-7f0000240000", "rw-p", "/usr/lib/libx.so.1", 8), false},
        {"shared mapping", mapping("7f0000240000-7f0000250000", "r--s", "/usr/lib/libx.so.1", 8), false},
        {"not a library", mapping("7f0000250000-7f0000260000", "r--p", "/usr/share/fonts/a.ttf", 8), false},
        {"the program", mapping("560000000000-560000100000", "r-xp", "/usr/bin/zeduv", 8), true},
        {"another program", mapping("560000100000-560000200000", "r-xp", "/usr/bin/other", 8), false},
        {"anonymous memory", mapping("7f0000260000-7f0000270000", "r--p", "", 8), false},
        {"nothing resident", mapping("7f0000270000-7f0000280000", "r-xp", "/usr/lib/libx.so.1", 0), false},
        {"a deleted file", mapping("7f0000280000-7f0000290000", "r-xp", "/usr/lib/liby.so (deleted)", 8), false},
    };
    for (const Case& c : cases) {
        const auto ranges = clean_library_pages(c.text, "/usr/bin/zeduv");
        EXPECT_EQ(ranges.size(), c.chosen ? 1u : 0u) << c.what;
    }
    // Several mappings: each judged by its own fields, with its range and resident size.
    std::string text;
    for (const Case& c : cases) text += c.text;
    const auto ranges = clean_library_pages(text, "/usr/bin/zeduv");
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].start, 0x7f0000000000u);
    EXPECT_EQ(ranges[0].end, 0x7f0000100000u);
    EXPECT_EQ(ranges[0].resident_bytes, 64u * 1024);
    EXPECT_EQ(ranges[1].start, 0x7f0000100000u);
}

// The resident kibibytes of the program's mapping that holds `address`.
long resident_kib_at(const void* address) {
    std::ifstream in("/proc/self/smaps");
    std::string line;
    bool inside = false;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    while (std::getline(in, line)) {
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && line.find(' ') == line.find('-') + 13) {
            inside = start <= at && at < end;
        } else if (inside && line.rfind("Rss:", 0) == 0) {
            return std::stol(line.substr(4));
        }
    }
    return -1;
}

// A real file named like a library, mapped as the loader maps one: a clean read-only part is
// dropped and reads back the same; a part written before it was made read-only (as relocations
// are) keeps what was written.
TEST(CleanLibraryPages, DroppingLosesNothing) {
    // In the working directory (the build tree), on a disk: a page of a memory file system is never clean.
    const auto path = std::filesystem::current_path() / ("pages_test_" + std::to_string(::getpid()) + ".so");
    const long page = ::sysconf(_SC_PAGESIZE);
    {
        std::ofstream out(path, std::ios::binary);
        for (long i = 0; i < 8 * page; ++i) out.put(static_cast<char>('a' + i % 26));
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Written back, as an installed library is: its cached pages are clean.
    ASSERT_EQ(::fsync(fd), 0);
    auto* clean = static_cast<char*>(::mmap(nullptr, 4 * page, PROT_READ, MAP_PRIVATE, fd, 0));
    auto* relocated = static_cast<char*>(::mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 4 * page));
    ::close(fd);
    ASSERT_NE(clean, MAP_FAILED);
    ASSERT_NE(relocated, MAP_FAILED);
    long sum = 0;
    for (long i = 0; i < 4 * page; i += page) sum += clean[i];
    std::memcpy(relocated, "written", 7);  // NOLINT(bugprone-not-null-terminated-result): bytes, not a string
    ASSERT_EQ(::mprotect(relocated, 4 * page, PROT_READ), 0);
    ASSERT_EQ(resident_kib_at(clean), 4 * page / 1024);

    EXPECT_GE(drop_all_clean_library_pages(), static_cast<std::size_t>(4 * page));

    EXPECT_EQ(resident_kib_at(clean), 0);
    long again = 0;
    for (long i = 0; i < 4 * page; i += page) again += clean[i];
    EXPECT_EQ(again, sum);
    EXPECT_EQ(clean[1], 'b');
    EXPECT_EQ(std::string(relocated, 7), "written");
    // The test program's own libraries were dropped too and still work.
    EXPECT_EQ(std::to_string(42), "42");

    ::munmap(clean, 4 * page);
    ::munmap(relocated, 4 * page);
    std::filesystem::remove(path);
}

// Off the main thread a mapping read as clean could be another thread's by the time it is dropped.
TEST(CleanLibraryPagesDeathTest, DroppingOffTheMainThreadEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([] { drop_all_clean_library_pages(); }).join(), "called off the main thread");
}

}  // namespace
