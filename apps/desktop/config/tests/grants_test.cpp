/*
 * Checks the capability grants from both ends: what they let each window call or open, and whether
 * their keys match the commands that are served. Each test builds the grants afresh and asks the
 * shell's own check functions, so table and matching rules are tested together. The expected
 * windows and keys are written out by hand, so a changed capability in the window table or a moved
 * command shows up as a failure.
 */
#include "app_config.hpp"
#include "toolgate/plugin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace zeduv_lib::config;
using platform::shell::check_command;
using platform::shell::check_open_url;

namespace {
const std::set<std::string> kInteractiveOnly = {
    "plugin:window|maximize",
    "plugin:window|toggle_maximize",
    "plugin:window|unmaximize",
};
// Must agree with the rows of the window table that carry the interactive capability; a window
// gaining or losing it needs the same change here.
const std::set<std::string> kInteractiveWindows = {"breathing_prompt", "micro_breath_reminders", "settings"};
const std::vector<std::string_view> kAllWindows = {"breathing_prompt", "micro_breath_reminders", "notification",
                                                   "settings", "visualization_preview"};
}  // namespace

TEST(CapabilityGrants, EveryKeyAndWindowDecidesAsDeclared) {
    const auto g = grants();
    for (const auto& [key, labels] : g.commands) {
        const bool interactive = kInteractiveOnly.contains(key);
        for (auto window : kAllWindows) {
            // A shared key is expected to pass from all five windows, an interactive one only from
            // these three: "plugin:window|maximize" passes from "settings" and is refused from
            // "notification".
            const bool expect = !interactive || kInteractiveWindows.contains(std::string(window));
            auto decision = check_command(g, window, key);
            EXPECT_EQ(decision.has_value(), expect) << key << " from " << window;
            if (!expect) {
                EXPECT_EQ(decision.error(), "Command " + key + " not allowed by ACL");
            }
        }
    }
    // The loop above visits only keys that are present, so an interactive key dropped from the
    // grants would go unnoticed without this.
    for (const auto& key : kInteractiveOnly) EXPECT_TRUE(g.commands.contains(key)) << key;
}

// The grants and the served commands (the shell's own and the MCP bridge plugin's, whose "start"
// no page may call) are one list seen from two sides: a granted key that nothing serves would
// answer "not found", a served key that no window is granted is dead code.
TEST(CapabilityGrants, EveryGrantedKeyIsServedAndEveryServedKeyIsGranted) {
    const auto g = grants();
    const auto builtin = platform::shell::builtin_commands();
    std::set<std::string> served(builtin.begin(), builtin.end());
    // The set drops repeats, so it is smaller than the list as soon as one key occurs twice.
    ASSERT_EQ(served.size(), builtin.size()) << "a key is served twice";
    for (std::string command : {"start", "stop", "status", "connection_configs", "rotate_token", "respond_access"}) {
        ASSERT_TRUE(toolgate::is_command(command)) << command;
        // "start" stays out of the served set on purpose: granting it to a window then fails the
        // first loop below.
        if (command != "start") served.insert("plugin:toolgate|" + command);
    }
    for (const auto& [key, labels] : g.commands) {
        EXPECT_TRUE(served.contains(key)) << key << " is granted but nothing serves it";
        EXPECT_FALSE(labels.empty()) << key;
    }
    for (const auto& key : served)
        EXPECT_TRUE(g.commands.contains(key)) << key << " is served but granted to no window";
}

TEST(CapabilityGrants, RefusesWhatNoWindowIsGrantedAndAllowsOwnCommands) {
    const auto g = grants();
    for (auto window : kAllWindows) {
        // The last two keys are near misses of the granted "plugin:window|close", one with a
        // trailing space and one with a capital letter: keys must match exactly.
        for (std::string key :
             {"plugin:window|set_fullscreen", "plugin:window|show", "plugin:window|hide", "plugin:window|set_focus",
              "plugin:window|set_size", "plugin:window|center", "plugin:webview|create_webview",
              "plugin:toolgate|start", "plugin:updater|check", "plugin:autostart|enable", "plugin:window|theme",
              "plugin:menu|new", "plugin:window|close ", "plugin:Window|close"}) {
            EXPECT_EQ(check_command(g, window, key).error(), "Command " + key + " not allowed by ACL") << window;
        }
        // Names without the "plugin:" prefix pass from every window, even one that doesn't exist:
        // the grants don't decide whether a command is known.
        for (auto own : {"load_settings", "close_prompt", "breath_cycle_preset_find_all", "no_such_command"}) {
            EXPECT_TRUE(check_command(g, window, own)) << own << " from " << window;
        }
    }
    // Labels are compared exactly; a page from an unknown window gets nothing.
    EXPECT_FALSE(check_command(g, "Settings", "plugin:window|close"));
    EXPECT_FALSE(check_command(g, "", "plugin:log|log"));
}

TEST(CapabilityGrants, LinkOpenerScope) {
    const auto g = grants();
    const struct {
        std::string_view url;
        bool allowed;
    } cases[] = {
        {"https://example.com/a?b", true}, {"http://localhost:43110", true},
        {"mailto:me@example.com", true},   {"tel:+4412345", true},
        {"file:///etc/passwd", false},     {"javascript:alert(1)", false},
        {"zeduv://localhost/", false},     {"HTTPS://example.com", false},
        {" https://example.com", false},
    };
    // The refused cases include an upper-case scheme and a leading space, so an address must match
    // a pattern from its first character and in the same case.
    for (const auto& c : cases) {
        auto decision = check_open_url(g, c.url);
        EXPECT_EQ(decision.has_value(), c.allowed) << c.url;
        if (!c.allowed) {
            EXPECT_EQ(decision.error(), "Not allowed to open url " + std::string(c.url));
        }
    }
}
