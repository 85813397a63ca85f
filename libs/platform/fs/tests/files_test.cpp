/*
 * Runs the file functions against real files, FIFOs, links and folders in temporary directories.
 * Content is mostly checked with the test library's own reader, so a fault in the reading code
 * cannot hide one in the writing code. Listing a folder after a replacement shows both that the
 * file arrived and that no temporary file stayed behind. The last test plants leftovers by hand
 * and checks which names and file types the clean-up removes.
 */
#include "platform/fs/files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "zeduv_test/files.hpp"

namespace fs = std::filesystem;
using platform::fs::read_file;
using platform::fs::remove_stale_temporaries;
using platform::fs::replace_file;
using zeduv_test::TempDir;

namespace {

// Returns the full set of names, hidden ones included, so a stray temporary file breaks an
// equality check.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

TEST(ReadFile, ReadsRegularFilesAndRefusesWhatCouldBlockOrNeverEnd) {
    TempDir dir;
    zeduv_test::write_file(dir.path / "plain", "hello");
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    // The device can be read without end, so the type check has to refuse it before any read.
    fs::create_symlink("/dev/zero", dir.path / "zero");
    fs::create_symlink(dir.path / "fifo", dir.path / "to-fifo");
    fs::create_symlink("plain", dir.path / "to-plain");
    fs::create_directory(dir.path / "folder");

    EXPECT_EQ(read_file(dir.path / "plain").value(), "hello");
    EXPECT_EQ(read_file(dir.path / "to-plain").value(), "hello") << "links to files are followed";
    const struct {
        const char* name;
        std::string error;
    } refused[] = {
        {"fifo", "not a regular file"},  // a FIFO without a writer: opening must not block
        {"to-fifo", "not a regular file"}, {"zero", "not a regular file"},  // an endless device
        {"folder", "Is a directory"},      {"missing", "No such file or directory"},
    };
    for (const auto& c : refused) EXPECT_EQ(read_file(dir.path / c.name).error(), c.error) << c.name;
}

TEST(ReadFile, StopsAtTheLimit) {
    TempDir dir;
    zeduv_test::write_file(dir.path / "f", std::string(100'000, 'x'));
    // The limit is inclusive. The file is larger than the 65536-byte read buffer, so the total is
    // checked across reads: with a limit of 99,999 the first chunk fits and a later one goes over.
    EXPECT_EQ(read_file(dir.path / "f", 100'000).value().size(), 100'000u);
    EXPECT_EQ(read_file(dir.path / "f", 99'999).error(), "larger than 99999 bytes");
}

TEST(ReplaceFile, WritesWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path file = dir.path / "settings.json";
    ASSERT_TRUE(replace_file(file, "first"));
    EXPECT_EQ(zeduv_test::read_file(file), "first");
    ASSERT_TRUE(replace_file(file, "second, longer"));
    EXPECT_EQ(zeduv_test::read_file(file), "second, longer");
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"settings.json"});

    // Opening the temporary file fails because its folder is missing; the folder is not created.
    EXPECT_FALSE(replace_file(dir.path / "no-folder" / "f", "x"));
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"settings.json"});
}

TEST(ReplaceFile, PermissionsAreKeptUnlessAModeIsGiven) {
    TempDir dir;
    const fs::path file = dir.path / "f";
    // The umask belongs to the whole process. It is fixed so that 0666 gives 0644 on any machine,
    // and put back at the end.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(replace_file(file, "a"));
    EXPECT_EQ(mode_of(file), 0644u) << "a new file: 0666 less the umask";
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(replace_file(file, "b"));
    EXPECT_EQ(mode_of(file), 0640u) << "an existing file keeps its mode";
    // A given mode wins over the 0640 the file has by now.
    ASSERT_TRUE(replace_file(file, "c", {.mode = 0600}));
    EXPECT_EQ(mode_of(file), 0600u);
    ASSERT_TRUE(replace_file(dir.path / "new-token", "t", {.mode = 0600}));
    EXPECT_EQ(mode_of(dir.path / "new-token"), 0600u) << "the mode holds from the first byte, whatever the umask";
    // The execute bits are masked out when the temporary file is opened, so they can only come
    // from the later fchmod.
    ASSERT_TRUE(replace_file(dir.path / "tool", "#!", {.mode = 0755}));
    EXPECT_EQ(mode_of(dir.path / "tool"), 0755u);
    ::umask(mask);
}

TEST(ReplaceFile, ThroughALinkWritesTheTargetAndKeepsTheLink) {
    TempDir dir;
    fs::create_directories(dir.path / "dotfiles");
    const fs::path link = dir.path / "settings.json";

    // The target exists: it is replaced, the link stays.
    zeduv_test::write_file(dir.path / "dotfiles" / "zeduv.json", "old");
    // The link is relative, so it must be resolved from its own folder and not from the working
    // directory.
    fs::create_symlink("dotfiles/zeduv.json", link);
    ASSERT_TRUE(replace_file(link, "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(zeduv_test::read_file(dir.path / "dotfiles" / "zeduv.json"), "new");

    // The target does not exist yet: it is created, the link stays.
    fs::remove(dir.path / "dotfiles" / "zeduv.json");
    ASSERT_TRUE(replace_file(link, "created"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(zeduv_test::read_file(dir.path / "dotfiles" / "zeduv.json"), "created");

    // A chain of links ends at the same file.
    fs::create_symlink("settings.json", dir.path / "chain");
    // Two hops: "chain" leads to "settings.json", which leads to "dotfiles/zeduv.json".
    ASSERT_TRUE(replace_file(dir.path / "chain", "via chain"));
    EXPECT_EQ(zeduv_test::read_file(dir.path / "dotfiles" / "zeduv.json"), "via chain");
    // The temporary files were made in this folder, beside the real target, so this is where a
    // leftover would show.
    EXPECT_EQ(names_in(dir.path / "dotfiles"), std::set<std::string>{"zeduv.json"});
}

TEST(ReplaceFile, NotFollowingALinkReplacesTheLinkAndLeavesItsTargetAlone) {
    TempDir dir;
    zeduv_test::write_file(dir.path / "elsewhere", "theirs");
    fs::create_symlink("elsewhere", dir.path / "token");
    // The link itself is the target here, so the rename swaps it for a regular file and
    // "elsewhere" is never opened.
    ASSERT_TRUE(replace_file(dir.path / "token", "ours", {.mode = 0600, .follow_link = false}));
    EXPECT_FALSE(fs::is_symlink(dir.path / "token"));
    EXPECT_EQ(zeduv_test::read_file(dir.path / "token"), "ours");
    EXPECT_EQ(mode_of(dir.path / "token"), 0600u);
    EXPECT_EQ(zeduv_test::read_file(dir.path / "elsewhere"), "theirs");
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"elsewhere", "token"}));
}

TEST(ReplaceFile, ALinkToAnythingButAFileIsRefusedAndNothingIsReplaced) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir.path / "folder");
    const struct {
        const char* target;
        std::string error;
    } cases[] = {
        {"/dev/null", "/dev/null is a character device, not a regular file"},
        {"fifo", (dir.path / "fifo").string() + " is a FIFO, not a regular file"},
        {"folder", (dir.path / "folder").string() + " is a folder, not a regular file"},
    };
    for (const auto& c : cases) {
        const fs::path link = dir.path / "settings.json";
        // Removing a link leaves what it points to, so the FIFO and the folder are still there for
        // the later checks. In the first round there is nothing to remove, which is not an error.
        fs::remove(link);
        fs::create_symlink(c.target, link);
        auto written = replace_file(link, "x");
        // Must stop the test on success, as reading error() from a result that holds a value is
        // undefined.
        ASSERT_FALSE(written) << c.target;
        EXPECT_EQ(written.error(), c.error);
        EXPECT_TRUE(fs::is_symlink(link)) << c.target;
        // The same three names as before the call: the refusal comes before a temporary file is
        // created.
        EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"fifo", "folder", "settings.json"})) << c.target;
        EXPECT_TRUE(fs::is_empty(dir.path / "folder"));
    }
}

TEST(StaleTemporaries, OnlyFilesOfOurOwnNamingGo) {
    TempDir dir;
    // Only the first two names fit. The others have a non-digit after the dash, no numbers,
    // another target's name or no leading dot, and the last is the target itself.
    for (const char* name : {".settings.json.tmp-123-0", ".settings.json.tmp-9-41", ".settings.json.tmp-1-x",
                             ".settings.json.tmp-", ".other.json.tmp-1-2", "settings.json.tmp-1-2", "settings.json"})
        zeduv_test::write_file(dir.path / name, "x");
    // This folder and the link below have fitting names but the wrong type, so both must stay.
    fs::create_directory(dir.path / ".settings.json.tmp-5-5");
    fs::create_symlink(dir.path / "settings.json", dir.path / ".settings.json.tmp-6-6");

    remove_stale_temporaries(dir.path / "settings.json");
    EXPECT_EQ(names_in(dir.path),
              (std::set<std::string>{".settings.json.tmp-1-x", ".settings.json.tmp-", ".other.json.tmp-1-2",
                                     "settings.json.tmp-1-2", "settings.json", ".settings.json.tmp-5-5",
                                     ".settings.json.tmp-6-6"}));

    // Through a link: the temporaries lie beside the file it points to.
    TempDir other;
    zeduv_test::write_file(other.path / ".zeduv.json.tmp-1-1", "x");
    // "zeduv.json" itself is never created: a dangling link still leads the clean-up to the right
    // folder.
    fs::create_symlink(other.path / "zeduv.json", dir.path / "linked.json");
    remove_stale_temporaries(dir.path / "linked.json");
    EXPECT_TRUE(fs::is_empty(other.path));
}
