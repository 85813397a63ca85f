/*
 * Exercises the on-disk half of toolgate: making private directories, replacing files privately,
 * loading or rotating the token kept in "token", and writing, reading and removing the record kept
 * in "mcp.json". The tests work inside a TempDir and judge the outcome from the file system
 * (bytes, permission bits, directory entries) as well as from the returned value. The token and
 * discovery tests expect the same 0600 mode that the private write test establishes first.
 * Failures come back as values carrying a text and a code, so success is asserted before a result
 * is dereferenced.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>

#include "platform/json/json.hpp"
#include "toolgate/auth.hpp"
#include "toolgate/discovery.hpp"
#include "toolgate/secure_fs.hpp"
#include "zeduv_test/files.hpp"

namespace fs = std::filesystem;
using zeduv_test::read_file;
using zeduv_test::TempDir;
using zeduv_test::write_file;

namespace {

// Uses lstat, so a symlink is judged by its own mode and not by that of its target. The result of
// the call is ignored: the struct starts zeroed, so a path that does not exist gives 0, which
// matches neither 0600 nor 0700.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    // Drops the file type bits but keeps set-id and sticky bits, so one of those would also break
    // an equality with 0700.
    return st.st_mode & 07777;
}

// Accepts exactly 43 characters drawn from letters, digits, '-' and '_'. The cast matters because
// isalnum is undefined for negative values, which a plain char above 0x7F can have.
bool is_token(std::string_view t) {
    if (t.size() != 43) return false;
    for (char c : t)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}

// The iterator's order is unspecified, so the names are sorted to compare with a literal list. Dot
// files are listed too, so a hidden temporary file would show up.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Meets is_token with no character to spare: 26 lower-case letters, 10 capitals, 4 digits and the
// 3 characters "-_9" make 43, with both permitted punctuation marks present.
const std::string kValid = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_9";

}  // namespace

TEST(PrivateDir, CreatesWithParentsAndTightensAnExistingOne) {
    TempDir tmp;
    // Neither "a" nor "b" exists yet, so the call has to make the missing parents as well.
    const fs::path dir = tmp.path / "a" / "b" / "toolgate";
    ASSERT_TRUE(toolgate::secure_fs::create_private_dir(dir));
    EXPECT_EQ(mode_of(dir), 0700u);

    const fs::path open = tmp.path / "open";
    fs::create_directory(open);
    // Set explicitly because the mode from create_directory depends on the umask; under 077 it
    // would already be 0700 and the tightening would go unproved.
    fs::permissions(open, fs::perms(0755));
    ASSERT_TRUE(toolgate::secure_fs::create_private_dir(open));
    EXPECT_EQ(mode_of(open), 0700u);
}

TEST(PrivateDir, RefusesLinksAndFiles) {
    TempDir tmp;
    fs::create_directory(tmp.path / "real");
    // The link leads to a genuine directory, so a check that followed links would accept it.
    fs::create_directory_symlink(tmp.path / "real", tmp.path / "link");
    write_file(tmp.path / "file", "x");
    auto link = toolgate::secure_fs::create_private_dir(tmp.path / "link");
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().text, (tmp.path / "link").string() + " is a symlink; refusing to use it");
    auto file = toolgate::secure_fs::create_private_dir(tmp.path / "file");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().text, (tmp.path / "file").string() + " exists and is not a directory");
}

TEST(PrivateWrite, ReplacesWholeWith0600AndLeavesNoTemporaryFile) {
    TempDir tmp;
    const fs::path target = tmp.path / "mcp.json";
    write_file(target, "old");
    fs::permissions(target, fs::perms(0644));
    // With an empty umask the final mode must come from write_private itself, not from bits the
    // process mask happens to strip. The mask is process-wide, so it is put back before the first
    // ASSERT, which could leave the test early and pass a zero mask on to later tests.
    const mode_t old_mask = ::umask(0);
    auto written = toolgate::secure_fs::write_private(target, "new");
    ::umask(old_mask);
    ASSERT_TRUE(written);
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(entries(tmp.path), std::vector<std::string>{"mcp.json"});

    // A directory where the file should go: the write fails, nothing is left behind.
    fs::create_directory(tmp.path / "dir");
    // Makes the directory non-empty, so a plain remove could not clear it out of the way. The
    // listing below expects it still in place beside the earlier mcp.json.
    write_file(tmp.path / "dir" / "inside", "x");
    EXPECT_FALSE(toolgate::secure_fs::write_private(tmp.path / "dir", "new"));
    EXPECT_EQ(entries(tmp.path), (std::vector<std::string>{"dir", "mcp.json"}));
}

TEST(Token, FileCasesDecideReuseOrReplacement) {
    // Reuse needs a well-formed token once surrounding whitespace, Unicode spaces included, is
    // trimmed, and a mode without group access. The padding, plus and slash rows are still 43
    // characters long, so they fail on the character and not on the length. The 0640 row has
    // perfect text and fails on the mode alone.
    const struct {
        const char* what;
        std::string content;
        mode_t mode;
        bool reused;
    } cases[] = {
        {"valid", kValid, 0600, true},
        {"valid with line end", kValid + "\n", 0600, true},
        {"valid with unicode spaces", "\xC2\xA0 " + kValid + "\xE3\x80\x80", 0600, true},
        {"42 characters", kValid.substr(1), 0600, false},
        {"44 characters", kValid + "a", 0600, false},
        {"padding", kValid.substr(1) + "=", 0600, false},
        {"plus", "+" + kValid.substr(1), 0600, false},
        {"slash", "/" + kValid.substr(1), 0600, false},
        {"group readable", kValid, 0640, false},
        {"empty", "", 0600, false},
        {"huge", std::string(10000, 'a'), 0600, false},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        write_file(tmp.path / "token", c.content);
        // Comes after the write, since the mode a new file gets depends on the umask and a loose
        // one would turn a reuse case into a replacement.
        fs::permissions(tmp.path / "token", fs::perms(c.mode));
        auto token = toolgate::auth::load_or_create(tmp.path);
        // Unusable content is not an error: load_or_create succeeds in all of these cases and
        // differs just in which token it returns.
        ASSERT_TRUE(token) << c.what << ": " << token.error().text;
        EXPECT_TRUE(is_token(*token)) << c.what;
        if (c.reused) {
            EXPECT_EQ(*token, kValid) << c.what;
            // Trimming affects the returned token, not the file: with a line end, the file keeps
            // 44 bytes while the token has 43.
            EXPECT_EQ(read_file(tmp.path / "token"), c.content) << c.what << ": the file is left untouched";
        } else {
            EXPECT_NE(*token, kValid) << c.what;
            EXPECT_EQ(read_file(tmp.path / "token"), *token) << c.what;
            EXPECT_EQ(mode_of(tmp.path / "token"), 0600u) << c.what;
        }
    }
}

TEST(Token, MissingFileGetsANewTokenWithoutLineEnd) {
    TempDir tmp;
    auto token = toolgate::auth::load_or_create(tmp.path);
    ASSERT_TRUE(token);
    EXPECT_TRUE(is_token(*token));
    EXPECT_EQ(read_file(tmp.path / "token"), *token);
    EXPECT_EQ(mode_of(tmp.path / "token"), 0600u);
    // The second call finds the file the first one made. Comparing the whole results covers both
    // success and value.
    auto again = toolgate::auth::load_or_create(tmp.path);
    EXPECT_EQ(again, token);
}

TEST(Token, LinkIsReplacedByARegularFileAndItsTargetLeftAlone) {
    TempDir tmp;
    // The target has a valid token and a private mode, so following the link would lead to reuse.
    // A different token therefore shows that the link itself rules it out.
    write_file(tmp.path / "elsewhere", kValid);
    fs::permissions(tmp.path / "elsewhere", fs::perms(0600));
    fs::create_symlink(tmp.path / "elsewhere", tmp.path / "token");
    auto token = toolgate::auth::load_or_create(tmp.path);
    ASSERT_TRUE(token);
    EXPECT_NE(*token, kValid);
    EXPECT_FALSE(fs::is_symlink(tmp.path / "token"));
    EXPECT_EQ(read_file(tmp.path / "token"), *token);
    EXPECT_EQ(read_file(tmp.path / "elsewhere"), kValid);
}

TEST(Token, UnreadableOrOddFilesFailWithoutTouchingThem) {
    {
        TempDir tmp;
        // The bytes FF and FE cannot occur in UTF-8. Undecodable content is reported as an error
        // and kept, unlike readable but malformed text, which is replaced.
        write_file(tmp.path / "token", "\xFF\xFE" + kValid);
        auto token = toolgate::auth::load_or_create(tmp.path);
        ASSERT_FALSE(token);
        EXPECT_EQ(token.error().text, "stream did not contain valid UTF-8");
        EXPECT_EQ(read_file(tmp.path / "token"), "\xFF\xFE" + kValid);
    }
    {
        TempDir tmp;
        fs::create_directory(tmp.path / "token");
        EXPECT_FALSE(toolgate::auth::load_or_create(tmp.path));
        EXPECT_TRUE(fs::is_directory(tmp.path / "token"));
    }
    {
        // A FIFO would block a plain read for ever; it is refused at once instead.
        TempDir tmp;
        ASSERT_EQ(::mkfifo((tmp.path / "token").c_str(), 0600), 0);
        // The async policy forces a real thread; a deferred task would make wait_for report
        // deferred instead of ready.
        auto pending = std::async(std::launch::async, [&] { return toolgate::auth::load_or_create(tmp.path); });
        ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        auto token = pending.get();
        ASSERT_FALSE(token);
        EXPECT_EQ(token.error().text, (tmp.path / "token").string() + " is not a regular file");
    }
    // Root bypasses permission bits and could read a file of mode 0, so this case makes sense for
    // ordinary users alone.
    if (::geteuid() != 0) {
        TempDir tmp;
        write_file(tmp.path / "token", kValid);
        fs::permissions(tmp.path / "token", fs::perms(0));
        auto token = toolgate::auth::load_or_create(tmp.path);
        ASSERT_FALSE(token);
        EXPECT_EQ(token.error().code, EACCES);
    }
}

TEST(Token, RotateAlwaysWritesAFreshOne) {
    TempDir tmp;
    // Runs on an empty directory, so rotating does not depend on an existing token.
    auto first = toolgate::auth::rotate(tmp.path);
    auto second = toolgate::auth::rotate(tmp.path);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(read_file(tmp.path / "token"), *second);
}

TEST(Discovery, FileHoldsTheRecordPrettyInOrderWithoutFinalNewline) {
    TempDir tmp;
    toolgate::discovery::Discovery d{1, "http://127.0.0.1:43110/mcp", 43110, kValid, 4242, "Zeduv", "com.zeduv.app"};
    ASSERT_TRUE(toolgate::discovery::write(tmp.path, d));
    // Compared as raw text because member order, the two-space indentation and the missing final
    // newline are all part of the expectation; parsing would hide them.
    EXPECT_EQ(read_file(tmp.path / "mcp.json"),
              "{\n"
              "  \"version\": 1,\n"
              "  \"url\": \"http://127.0.0.1:43110/mcp\",\n"
              "  \"port\": 43110,\n"
              "  \"token\": \"" +
                  kValid +
                  "\",\n"
                  "  \"pid\": 4242,\n"
                  "  \"appName\": \"Zeduv\",\n"
                  "  \"identifier\": \"com.zeduv.app\"\n"
                  "}");
    EXPECT_EQ(mode_of(tmp.path / "mcp.json"), 0600u);
    ASSERT_TRUE(toolgate::discovery::remove(tmp.path));
    EXPECT_FALSE(fs::exists(tmp.path / "mcp.json"));
    EXPECT_TRUE(toolgate::discovery::remove(tmp.path)) << "removing what is not there succeeds";
}

TEST(Discovery, ReadsBackWhatWasWrittenAndRefusesWhatIsNotPrivate) {
    TempDir tmp;
    const toolgate::discovery::Discovery d{1, "http://127.0.0.1:43111/mcp", 43111, kValid, 7, "Zeduv", "com.zeduv.app"};
    // Reading before anything is written gives ENOENT, which lets a caller tell an absent record
    // from one that is refused.
    auto missing = toolgate::discovery::read(tmp.path);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);

    ASSERT_TRUE(toolgate::discovery::write(tmp.path, d));
    auto back = toolgate::discovery::read(tmp.path);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(toolgate::discovery::render(*back), toolgate::discovery::render(d));

    const fs::path file = tmp.path / "mcp.json";
    // A row's make step spoils a good record in one way, and error is the fragment its message
    // must contain.
    const struct {
        std::string_view what;
        std::function<void()> make;
        std::string_view error;
    } cases[] = {
        {"readable by others", [&] { fs::permissions(file, fs::perms(0644)); }, "is not private to this user"},
        {"a link",
         [&] {
             // Renaming keeps the good content and mode, so the link is the one thing wrong here.
             fs::rename(file, tmp.path / "real.json");
             fs::create_symlink(tmp.path / "real.json", file);
         },
         "is a symlink; refusing to use it"},
        {"not the record",
         [&] {
             // Valid JSON with one of the record's seven members. The mode is set to 0600 again so
             // that the privacy check cannot be what refuses it.
             write_file(file, R"({"url":"http://127.0.0.1:1/mcp"})");
             fs::permissions(file, fs::perms(0600));
         },
         "is not a discovery file: missing field"},
    };
    for (const auto& c : cases) {
        // Clears what the previous case left, including a symlink, which remove deletes without
        // touching its target. The write then starts from a fresh record.
        fs::remove(file);
        ASSERT_TRUE(toolgate::discovery::write(tmp.path, d));
        c.make();
        auto got = toolgate::discovery::read(tmp.path);
        ASSERT_FALSE(got) << c.what;
        EXPECT_THAT(got.error().text, ::testing::HasSubstr(c.error)) << c.what;
    }
}
