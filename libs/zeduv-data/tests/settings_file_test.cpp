// Reading and writing the settings file, with a stand-in codec so that the file handling is
// tested on its own; the real settings document is tested with the application's record.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>

#include "zeduv_data/settings/file.hpp"
#include "zeduv_test/log_capture.hpp"

using namespace zeduv_data::settings;
using namespace zeduv_test;
namespace fs = std::filesystem;

namespace {

// The initial text is what a failed load hands back, which lets the tests tell a fallback from a
// text that was read.
struct Note {
    std::string text = "default";
};

// "note:<text>" is a note; anything else fails like a JSON reader does.
struct NoteCodec {
    static std::expected<Note, std::string> parse(std::string_view text) {
        if (!text.starts_with("note:")) return std::unexpected(std::string("expected value at line 1 column 1"));
        return Note{std::string(text.substr(5))};
    }
    static std::expected<std::string, std::string> pretty(const Note& note) {
        // One reserved text fails, so that a test can reach the branch where the record itself
        // cannot be written.
        if (note.text == "unserializable") return std::unexpected(std::string("cannot serialize"));
        return "note:" + note.text;
    }
};

Note load(const fs::path& path) { return load_json_or_default<Note, NoteCodec>(path); }
std::expected<void, std::string> write(const fs::path& path, std::string text) {
    return write_json<Note, NoteCodec>(path, Note{std::move(text)});
}

// stat follows links, so for a link this is the mode of its target. The mask drops the file type
// and keeps the permission bits, so the result compares directly with 0600.
mode_t file_mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

// Each setup puts one state at a path in a fresh folder and returns that path. A load returns no
// error, so the fallback text and the log line are what tell the outcome.
TEST(SettingsFile, LoadGivesDefaultsAndOneLineWhenTheFileIsUnusable) {
    const struct {
        std::string_view name;
        std::function<fs::path(const fs::path& dir)> setup;  // returns the path to load
        std::string expected;
        std::string line;  // "{}" stands for the path
    } cases[] = {
        {"absent", [](const fs::path& d) { return d / "settings.json"; }, "default",
         "INFO zeduv_data::settings settings file not found at {}, using defaults"},
        {"folder on the way absent", [](const fs::path& d) { return d / "nowhere" / "settings.json"; }, "default",
         "INFO zeduv_data::settings settings file not found at {}, using defaults"},
        {"empty",
         [](const fs::path& d) {
             write_file(d / "s.json", "");
             return d / "s.json";
         },
         "default",
         "ERROR zeduv_data::settings failed to parse settings file {}, falling back to defaults: expected value at "
         "line "
         "1 column 1"},
        {"not UTF-8",
         [](const fs::path& d) {
             // The byte 0xff cannot occur in UTF-8. The "note:" prefix is there so that the codec
             // would accept the text, and the failure must come from the encoding check.
             write_file(d / "s.json", "note:\xff");
             return d / "s.json";
         },
         "default",
         "ERROR zeduv_data::settings failed to read settings file {}, using defaults: stream did not contain valid "
         "UTF-8"},
        {"overlong UTF-8",
         [](const fs::path& d) {
             // Two bytes for a character that fits in one, which UTF-8 forbids.
             write_file(d / "s.json", "note:\xc0\xaf");
             return d / "s.json";
         },
         "default",
         "ERROR zeduv_data::settings failed to read settings file {}, using defaults: stream did not contain valid "
         "UTF-8"},
        {"truncated UTF-8",
         [](const fs::path& d) {
             // The first two bytes of a three-byte sequence, with the file ending before the
             // third.
             write_file(d / "s.json", "note:\xe2\x82");
             return d / "s.json";
         },
         "default",
         "ERROR zeduv_data::settings failed to read settings file {}, using defaults: stream did not contain valid "
         "UTF-8"},
        {"UTF-16 surrogate",
         [](const fs::path& d) {
             // These bytes follow the three-byte pattern but stand for U+D800, a surrogate, which
             // UTF-8 excludes.
             write_file(d / "s.json", "note:\xed\xa0\x80");
             return d / "s.json";
         },
         "default",
         "ERROR zeduv_data::settings failed to read settings file {}, using defaults: stream did not contain valid "
         "UTF-8"},
        {"a folder in its place",
         [](const fs::path& d) {
             fs::create_directory(d / "s.json");
             return d / "s.json";
         },
         "default", "ERROR zeduv_data::settings failed to read settings file {}, using defaults: Is a directory"},
        // Neither may block start-up or fill memory.
        {"a FIFO in its place",
         [](const fs::path& d) {
             ::mkfifo((d / "s.json").c_str(), 0600);
             // Opening a FIFO for reading normally waits for a writer, and none comes here, so a
             // plain open would hang the test.
             return d / "s.json";
         },
         "default", "ERROR zeduv_data::settings failed to read settings file {}, using defaults: not a regular file"},
        {"a link to an endless device",
         [](const fs::path& d) {
             // The path is a link, so the type that matters is that of its target; reading
             // /dev/zero would never reach an end.
             fs::create_symlink("/dev/zero", d / "s.json");
             return d / "s.json";
         },
         "default", "ERROR zeduv_data::settings failed to read settings file {}, using defaults: not a regular file"},
        {"readable",
         [](const fs::path& d) {
             write_file(d / "s.json", "note:h\xc3\xa9llo \xf0\x9f\x8c\xac");
             return d / "s.json";
         },
         "h\xc3\xa9llo \xf0\x9f\x8c\xac", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = c.setup(dir.path);
        const auto before = names_in(dir.path);
        // The type is checked first because reading the FIFO or the endless device here would hang
        // the test itself.
        const std::string content = fs::is_regular_file(path) ? read_file(path) : "";

        LogCapture log;
        EXPECT_EQ(load(path).text, c.expected);
        std::vector<std::string> expected_lines;
        // An empty line means that nothing may be logged. fmt::runtime is needed because the
        // format text comes from the table and cannot be checked at compile time.
        if (!c.line.empty()) expected_lines.push_back(fmt::format(fmt::runtime(c.line), path.string()));
        EXPECT_EQ(log.lines(), expected_lines);

        // Loading never creates, changes or moves anything.
        EXPECT_EQ(names_in(dir.path), before);
        if (fs::is_regular_file(path)) {
            EXPECT_EQ(read_file(path), content);
        }
    }
}

// Every load reads the file again; a file that stays broken is reported once, and again only
// once something changed at its path. A file that reads well in between is forgotten.
TEST(SettingsFile, AFaultIsLoggedOnceUntilTheFileChanges) {
    const std::string parse =
        "ERROR zeduv_data::settings failed to parse settings file {}, falling back to defaults: "
        "expected value at line 1 column 1";
    const std::string device =
        "ERROR zeduv_data::settings failed to read settings file {}, using defaults: not a "
        "regular file";
    const struct {
        std::string_view name;
        std::function<void(const fs::path&)> make;    // the broken file
        std::function<void(const fs::path&)> change;  // another state, still broken the same way
        std::string line;
    } cases[] = {
        {"does not parse", [](const fs::path& p) { write_file(p, "{oops"); },
         [](const fs::path& p) { write_file(p, "{oops, longer"); }, parse},
        // Replaced, as an editor or a dotfile manager replaces a file: made beside it, renamed over it.
        {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         [](const fs::path& p) {
             // The new link leads to another device, so the path has changed while the fault and
             // its message stay the same.
             fs::create_symlink("/dev/null", p.string() + ".new");
             fs::rename(p.string() + ".new", p);
         },
         device},
        {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); },
         [](const fs::path& p) {
             ::mkfifo((p.string() + ".new").c_str(), 0600);
             fs::rename(p.string() + ".new", p);
         },
         device},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir.path / "settings.json";
        const std::vector<std::string> once{fmt::format(fmt::runtime(c.line), path.string())};
        // Each call starts its own capture and returns the lines of just those n loads. What has
        // already been reported is remembered outside the capture, so a second call may rightly
        // come back empty.
        const auto lines_of_loads = [&](int n) {
            LogCapture log;
            for (int i = 0; i < n; ++i) load(path);
            return log.lines();
        };

        c.make(path);
        EXPECT_EQ(lines_of_loads(6), once);
        // The repeated fault is silent, but the load must still fall back to the default.
        EXPECT_EQ(load(path).text, "default");
        c.change(path);
        EXPECT_EQ(lines_of_loads(3), once);

        // Mended, then broken again as at first: the fault is news once more.
        fs::remove(path);
        // The broken entry has to be removed before this write: through the link the text would go
        // to the device, and opening the FIFO for writing would wait for a reader.
        write_file(path, "note:mended");
        EXPECT_EQ(lines_of_loads(2), std::vector<std::string>{});
        // Needed because neither symlink nor mkfifo replaces an existing path.
        fs::remove(path);
        c.make(path);
        EXPECT_EQ(lines_of_loads(2), once);
    }
}

TEST(SettingsFile, WriteReplacesTheFileWhole) {
    TempDir dir;
    const fs::path path = dir.path / "a" / "b" / "settings.json";
    LogCapture log;

    ASSERT_TRUE(write(path, "first").has_value());
    EXPECT_EQ(read_file(path), "note:first");
    // The mask can be read through umask only by setting it, so it is set to 0 for a moment and
    // put back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A new file gets the ordinary creation mode: with a mask of 022 that is 0644.
    EXPECT_EQ(file_mode(path), 0666 & ~mask);

    // A shorter record leaves nothing of the longer one; the file keeps the mode the user gave it.
    ASSERT_TRUE(write(path, "a much longer text than the next one").has_value());
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(write(path, "x").has_value());
    EXPECT_EQ(read_file(path), "note:x");
    // Under a mask of 022 a freshly created file would have 0644, so 0600 shows that the old
    // file's mode was carried over to the new content.
    EXPECT_EQ(file_mode(path), 0600u);

    EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"settings.json"});  // no temporary left
    EXPECT_TRUE(log.lines().empty());
}

TEST(SettingsFile, AFileThatIsALinkStaysALink) {
    TempDir dir;
    fs::create_directory(dir.path / "dotfiles");
    const fs::path real = dir.path / "dotfiles" / "settings.json";
    const fs::path link = dir.path / "settings.json";
    write_file(real, "note:old");
    fs::create_symlink(real, link);

    // The write has to reach the file behind the link. Renaming a new file over the link itself
    // would leave a plain file there and the old text in dotfiles.
    ASSERT_TRUE(write(link, "new").has_value());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(real), "note:new");
    EXPECT_EQ(names_in(dir.path / "dotfiles"), std::vector<std::string>{"settings.json"});
}

TEST(SettingsFile, WriteFailuresAreLoggedAndReturned) {
    const struct {
        std::string_view name;
        std::function<fs::path(const fs::path& dir)> setup;
        std::string text;
        std::string error;  // "{}" stands for the folder (create) or the path (write)
        std::string line;
    } cases[] = {
        {"folder cannot be created",
         [](const fs::path& d) {
             // A plain file stands where the parent folder should be, so the failure comes from
             // creating the folder, before any settings file is written.
             write_file(d / "plain", "x");
             return d / "plain" / "settings.json";
         },
         "r", "Not a directory", "ERROR zeduv_data::settings failed to create settings dir {}: Not a directory"},
        {"record cannot be written",
         [](const fs::path& d) {
             // The old content is there to show that a record that cannot be serialized leaves the
             // file as it was.
             write_file(d / "s.json", "note:old");
             return d / "s.json";
         },
         "unserializable", "cannot serialize",
         "ERROR zeduv_data::settings failed to serialize settings: cannot serialize"},
        {"a folder in its place",
         [](const fs::path& d) {
             fs::create_directories(d / "s.json" / "inside");
             return d / "s.json";
         },
         "r", "Is a directory", "ERROR zeduv_data::settings failed to write settings file {}: Is a directory"},
        {"a link to a device",
         [](const fs::path& d) {
             // The link must survive the refused write; a file renamed over it would also write
             // "successfully" but replace the link.
             fs::create_symlink("/dev/null", d / "s.json");
             return d / "s.json";
         },
         "r", "/dev/null is a character device, not a regular file",
         "ERROR zeduv_data::settings failed to write settings file {}: /dev/null is a character device, not a regular "
         "file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = c.setup(dir.path);
        const auto before = names_in(dir.path);
        const std::string content = fs::is_regular_file(path) ? read_file(path) : "";

        LogCapture log;
        const auto result = write(path, c.text);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
        // The line about creating a folder names the parent, the others name the file. The
        // serialize line has no placeholder, and fmt ignores the argument it does not use.
        const auto shown = c.line.find("create") != std::string::npos ? path.parent_path() : path;
        EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(fmt::runtime(c.line), shown.string())});
        EXPECT_EQ(names_in(dir.path), before);
        if (fs::is_regular_file(path)) {
            EXPECT_EQ(read_file(path), content);
        }
        EXPECT_EQ(fs::is_symlink(path), c.name == std::string_view("a link to a device"));
    }
}

TEST(SettingsFile, AFullDiskLeavesThePreviousFileIntact) {
    TempDir dir;
    const fs::path path = dir.path / "settings.json";
    ASSERT_TRUE(write(path, "previous").has_value());

    // A file size limit makes the write fail part-way, as a full disk would.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Lowering the soft limit alone leaves the hard limit in place, so the old value can be
    // restored afterwards without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    LogCapture log;
    // The record comes to 100005 bytes with its prefix, far above 4096. Going over the limit
    // raises SIGXFSZ, which would end the process by default; since it is ignored, the write fails
    // with an error instead.
    const auto result = write(path, std::string(100000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);

    // Checked after the limit is restored, because a failing ASSERT leaves the test at once and
    // the low limit would stay for later tests.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "File too large");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR zeduv_data::settings failed to write settings file " +
                                                    path.string() + ": File too large"});
    EXPECT_EQ(read_file(path), "note:previous");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"settings.json"});
}

TEST(SettingsFile, AnUnreadableFileIsCopiedAsideBeforeItIsFirstReplaced) {
    const struct {
        std::string_view name;
        std::string content;
        // Whether a copy is expected: content that cannot be read as settings is worth keeping,
        // while a readable file is simply replaced.
        bool kept;
    } cases[] = {
        {"does not parse", "{\"pattern\": oops", true},
        {"not UTF-8", "note:\xff\xfe", true},
        {"readable", "note:fine", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir.path / "settings.json";
        const fs::path copy = dir.path / "settings.json.invalid";
        write_file(path, c.content);

        LogCapture log;
        // An unreadable old file does not stop the write; it succeeds and the copy is reported as
        // a warning.
        ASSERT_TRUE(write(path, "new").has_value());
        EXPECT_EQ(read_file(path), "note:new");
        if (c.kept) {
            // Compared byte for byte, so the copy must hold the raw content even where it is not
            // valid UTF-8.
            EXPECT_EQ(read_file(copy), c.content);
            EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN zeduv_data::settings settings file " + path.string() +
                                                            " could not be read, kept a copy at " + copy.string()});
        } else {
            EXPECT_FALSE(fs::exists(copy));
            EXPECT_TRUE(log.lines().empty());
        }

        // The replaced file reads, so later writes keep no further copy.
        LogCapture again;
        ASSERT_TRUE(write(path, "newer").has_value());
        EXPECT_TRUE(again.lines().empty());
        if (c.kept) {
            // The copy still holds the first broken content, not the "note:new" that the second
            // write replaced.
            EXPECT_EQ(read_file(copy), c.content);
        }
    }
}
