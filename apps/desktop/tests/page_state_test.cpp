/*
 * Checks that page state is kept by window name, a later save replacing only that window's earlier
 * text, and that text over the size limit is refused.
 */
#include "page_state/page_state.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zeduv_lib::page_state {

TEST(PageStates, KeepsOneStatePerWindowAndRefusesAnOversizedOne) {
    PageStates states;
    EXPECT_EQ(states.load("settings"), std::nullopt);
    ASSERT_TRUE(states.save("settings", R"({"route":"/playlists"})"));
    ASSERT_TRUE(states.save("notification", "{}"));
    ASSERT_TRUE(states.save("settings", R"({"route":"/visuals"})"));
    EXPECT_EQ(states.load("settings"), R"({"route":"/visuals"})");
    EXPECT_EQ(states.load("notification"), "{}");

    // One byte over the limit: the refusal must leave the earlier state in place, while exactly
    // 65536 bytes still pass.
    const auto refused = states.save("settings", std::string(kMaxStateBytes + 1, 'x'));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "page state of 65537 bytes is over the limit of 65536");
    EXPECT_EQ(states.load("settings"), R"({"route":"/visuals"})");
    EXPECT_TRUE(states.save("settings", std::string(kMaxStateBytes, 'x')));
}

}  // namespace zeduv_lib::page_state
