/*
 * Checks the order of parsed versions through neighbouring pairs of an ascending list, and checks
 * that malformed text yields an error quoting that text unchanged.
 */
#include "platform/update_client/version.hpp"

#include <gtest/gtest.h>

using platform::update_client::Version;

TEST(Version, OrdersBySemanticPrecedence) {
    // Each version ranks strictly below the next.
    const char* ascending[] = {
        "0.9.9",      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
        "1.0.0-rc.1", "1.0.0",       "1.6.2",         "1.6.10",           "1.7.0",      "1.10.0",       "2.0.0"};
    // Only neighbours are compared, so a new entry has to be inserted at its rank. For example,
    // 1.0.0-beta.2 comes before 1.0.0-beta.11 because numeric identifiers compare as numbers.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = Version::parse(ascending[i]), b = Version::parse(ascending[i + 1]);
        ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
        EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
    }
    // Build metadata takes no part in equality.
    EXPECT_EQ(*Version::parse("1.7.0+build.5"), *Version::parse("1.7.0"));
}

TEST(Version, RefusesWhatIsNotASemanticVersion) {
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3+",
                             "1.2.3-01", " 1.2.3", "1.2.-3"}) {
        auto v = Version::parse(text);
        ASSERT_FALSE(v) << text;
        EXPECT_EQ(v.error(), std::string("invalid version \"") + text + "\"");
    }
}
