/*
 * Checks that a plugin command passes only for the window labels granted it, and that a glob
 * pattern has to cover the whole text.
 */
#include "platform/shell/grants.hpp"

#include <gtest/gtest.h>

using namespace platform::shell;

TEST(Grants, OwnCommandsAreOpenPluginCommandsNeedAnExactLabel) {
    Grants grants;
    grants.commands["plugin:window|close"] = {"settings", "notification"};
    EXPECT_TRUE(check_command(grants, "anything", "load_settings"));
    EXPECT_TRUE(check_command(grants, "settings", "plugin:window|close"));
    // Labels compare by case: Settings is not settings.
    EXPECT_EQ(check_command(grants, "Settings", "plugin:window|close").error(),
              "Command plugin:window|close not allowed by ACL");
    // No grant lists this command, so a label granted another one is still refused.
    EXPECT_EQ(check_command(grants, "settings", "plugin:window|show").error(),
              "Command plugin:window|show not allowed by ACL");
}

// A star may match nothing, as mailto:* does with mailto:, but text outside the pattern fails it,
// as the x of xtel:1 does for tel:*.
TEST(Grants, GlobMatchesWholeText) {
    const struct {
        std::string_view pattern, text;
        bool match;
    } cases[] = {
        {"https://*", "https://example.com/a", true},
        {"https://*", "http://example.com", false},
        {"mailto:*", "mailto:", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*", "", true},
        {"tel:*", "xtel:1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}
