#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bridge.hpp"
#include "event_stream.hpp"
#include "target.hpp"

using stdio_bridge::Event;
using stdio_bridge::EventStream;

namespace {

// The events of `stream`, fed in the given pieces.
std::vector<std::string> events_of(const std::vector<std::string>& pieces) {
    std::vector<std::string> out;
    EventStream stream([&](Event e) { out.push_back((e.type.empty() ? "" : e.type + "|") + e.data); });
    for (const auto& p : pieces) stream.feed(p);
    stream.finish();
    return out;
}

}  // namespace

TEST(EventStream, ReadsEventsWhateverTheLineEndsAndPieces) {
    const struct {
        std::string_view what;
        std::vector<std::string> pieces;
        std::vector<std::string> events;
    } cases[] = {
        {"one event", {"event: message\ndata: {\"id\":1}\n\n"}, {"message|{\"id\":1}"}},
        {"CR LF lines, split between CR and LF", {"data: a\r", "\n\r", "\ndata: b\r\n\r\n"}, {"a", "b"}},
        {"CR alone ends a line", {"data: a\r\rdata: b\r\r"}, {"a", "b"}},
        {"data lines joined, no space kept after the colon once", {"data:  x\ndata:y\n\n"}, {" x\ny"}},
        {"comments, ids and unknown fields skipped; no data, no event", {": ping\n\nid: 7\nretry: 5\n\n"}, {}},
        {"byte order mark split over pieces",
         {"\xEF\xBB",
          "\xBF"
          "data: a\n\n"},
         {"a"}},
        {"a line split at every byte", {"d", "a", "t", "a", ":", "1", "\n", "\n"}, {"1"}},
        {"an event without its blank line is dropped at the end", {"data: a\n\ndata: b\n"}, {"a"}},
        {"a field without a colon is a name with an empty value", {"data\n\n"}, {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(events_of(c.pieces), c.events) << c.what;
}

TEST(Target, OnlyPlainHttpToThisMachine) {
    const struct {
        std::string_view url;
        std::string host;  // empty: refused
        int port;
        std::string_view path;
    } cases[] = {
        {"http://127.0.0.1:43110/mcp", "127.0.0.1", 43110, "/mcp"},
        {"http://localhost:43111/mcp", "127.0.0.1", 43111, "/mcp"},
        {"http://[::1]:5000/mcp", "::1", 5000, "/mcp"},
        {"https://127.0.0.1:43110/mcp", "", 0, ""},
        {"http://example.com:43110/mcp", "", 0, ""},
        {"http://127.0.0.2:43110/mcp", "", 0, ""},
        {"http://127.0.0.1/mcp", "", 0, ""},
        {"http://127.0.0.1:0/mcp", "", 0, ""},
        {"http://127.0.0.1:70000/mcp", "", 0, ""},
        {"http://127.0.0.1:4x/mcp", "", 0, ""},
        {"http://127.0.0.1:43110/m cp", "", 0, ""},
        {"http://127.0.0.1:43110@evil:80/mcp", "", 0, ""},
    };
    for (const auto& c : cases) {
        auto got = stdio_bridge::target_from(c.url, "tok");
        if (c.host.empty()) {
            ASSERT_FALSE(got) << c.url;
            EXPECT_THAT(got.error(), ::testing::StartsWith("not a local MCP address: ")) << c.url;
            EXPECT_THAT(got.error(), ::testing::Not(::testing::HasSubstr("tok")));
            continue;
        }
        ASSERT_TRUE(got) << c.url << ": " << got.error();
        EXPECT_EQ(got->host, c.host) << c.url;
        EXPECT_EQ(got->port, c.port) << c.url;
        EXPECT_EQ(got->path, c.path) << c.url;
    }
}

TEST(Options, TheIdentifierNamesAFolderAndNothingElse) {
    const struct {
        std::vector<const char*> args;
        std::string app_id;  // empty: refused with `error`
        std::string error;
    } cases[] = {
        {{"--app-id", "com.zeduv.app"}, "com.zeduv.app", ""},
        {{"--app-id=com.zeduv.app"}, "com.zeduv.app", ""},
        {{}, "", "--app-id is required"},
        {{"--app-id"}, "", "--app-id needs a value"},
        {{"--app-id", "../../etc"}, "", "not an application identifier: \"../../etc\""},
        {{"--app-id", ".."}, "", "not an application identifier: \"..\""},
        {{"--app-id", ""}, "", "not an application identifier: \"\""},
        {{"--app-id", "a/b"}, "", "not an application identifier: \"a/b\""},
        {{"--app-id", "x", "--port", "1"}, "", "unknown argument \"--port\""},
    };
    for (const auto& c : cases) {
        auto got = stdio_bridge::parse_options(c.args);
        if (c.app_id.empty()) {
            ASSERT_FALSE(got) << c.error;
            EXPECT_EQ(got.error(), c.error);
        } else {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(got->app_id, c.app_id);
        }
    }
    EXPECT_TRUE(stdio_bridge::parse_options(std::vector<const char*>{"--help"}).value().help);
}

TEST(Options, TheServerFolderIsUnderTheDataHomeOfTheIdentifier) {
    const std::map<std::string, std::string> vars{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "relative"}};
    auto env = [&](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(stdio_bridge::bridge_dir("com.zeduv.app", env), "/home/u/.local/share/com.zeduv.app/toolgate");
    EXPECT_EQ(stdio_bridge::bridge_dir("x", [](const char*) { return std::optional<std::string>(); }), std::nullopt);
}

TEST(OneLine, DropsOnlyLineEnds) {
    EXPECT_EQ(stdio_bridge::one_line("{\r\n  \"a\": \"b\\nc\"\n}"), "{  \"a\": \"b\\nc\"}");
}

// Why the server cannot be reached, told apart by what the session bus and the system say.
TEST(Diagnosis, SaysWhyTheServerCannotBeReachedAndWhatToDo) {
    using stdio_bridge::StaleFile;
    const std::filesystem::path ours = "/home/u/.local/share/com.zeduv.app";
    const StaleFile file{ours / "toolgate" / "mcp.json", 4242, "http://127.0.0.1:43110/mcp"};
    using Owner = std::optional<std::optional<pid_t>>;
    const Owner no_bus, nobody{std::optional<pid_t>()}, zeduv{std::optional<pid_t>(77)},
        file_owner{std::optional<pid_t>(4242)};
    const struct {
        std::string_view what;
        Owner owner;
        bool file_alive;
        std::optional<std::filesystem::path> their_dir;
        std::optional<StaleFile> file;
        std::string text;
    } cases[] = {
        {"no bus to ask, no file", no_bus, false, {}, {}, std::string(stdio_bridge::kNotRunning)},
        {"not on the bus",
         nobody,
         false,
         {},
         {},
         "Zeduv is not running: start Zeduv (its MCP server starts with it once turned on in Zeduv's settings, MCP "
         "section)"},
        {"running, same data folder: the server is off",
         zeduv,
         false,
         ours,
         {},
         "Zeduv's MCP server is off: turn it on in Zeduv's settings, MCP section"},
        {"running, its folder unknown",
         zeduv,
         false,
         {},
         {},
         "Zeduv's MCP server is off: turn it on in Zeduv's settings, MCP section"},
        {"running with another XDG_DATA_HOME",
         zeduv,
         false,
         "/srv/other/com.zeduv.app",
         {},
         "Zeduv runs with another data folder (/srv/other/com.zeduv.app) than this bridge looks in "
         "(/home/u/.local/share/com.zeduv.app): start the bridge with the XDG_DATA_HOME that Zeduv has"},
        {"a file left after a crash, Zeduv not running",
         nobody,
         false,
         {},
         file,
         "Zeduv is not running: start Zeduv (its MCP server starts with it once turned on in Zeduv's settings, MCP "
         "section) (/home/u/.local/share/com.zeduv.app/toolgate/mcp.json was left by a Zeduv that ended, process "
         "4242)"},
        {"a file left after a crash, Zeduv running again with the server off", zeduv, false, ours, file,
         "Zeduv's MCP server is off: turn it on in Zeduv's settings, MCP section "
         "(/home/u/.local/share/com.zeduv.app/toolgate/mcp.json was left by a Zeduv that ended, process 4242)"},
        {"a file left after a crash, no bus",
         no_bus,
         false,
         {},
         file,
         "Zeduv's MCP server is not running: /home/u/.local/share/com.zeduv.app/toolgate/mcp.json was left by a "
         "Zeduv that ended (process 4242); start Zeduv (its MCP server starts with it once turned on in Zeduv's "
         "settings, MCP section)"},
        {"the file's Zeduv runs but does not answer", file_owner, true, ours, file,
         "Zeduv's MCP server does not answer at http://127.0.0.1:43110/mcp (process 4242): turn it off and on in "
         "Zeduv's settings, MCP section"},
        {"the file's process runs, no bus",
         no_bus,
         true,
         {},
         file,
         "Zeduv's MCP server does not answer at http://127.0.0.1:43110/mcp (process 4242)"},
    };
    for (const auto& c : cases) {
        const stdio_bridge::Probe probe{
            .bus_owner = [&] { return c.owner; },
            .alive = [&](pid_t pid) { return pid == 4242 && c.file_alive; },
            .data_dir_of = [&](pid_t) { return c.their_dir; },
        };
        EXPECT_EQ(stdio_bridge::explain(probe, ours, c.file), c.text) << c.what;
    }
}
