#include "app_config.hpp"
#include "windows/app_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/json/json.hpp"

using namespace zeduv_lib;

// Start makes the windows whose rows have a place in the start order, in that order, each from its
// own row; the others wait for their first use.
TEST(WindowTable, StartMakesTheRowsWithAPlaceInTheirOrder) {
    std::vector<int> places;
    for (const auto& made : config::windows()) {
        const auto window = windows::from_label(made.label);
        ASSERT_TRUE(window) << made.label;
        EXPECT_EQ(made.title, windows::row(*window).traits.title) << made.label;
        places.push_back(windows::row(*window).created_at_start);
    }
    EXPECT_TRUE(std::ranges::is_sorted(places));
    EXPECT_EQ(std::ranges::count(places, 0), 0) << "a window made on first use was made at start";
    EXPECT_EQ(places.size(), static_cast<std::size_t>(std::ranges::count_if(
                                 windows::kWindows, [](const auto& row) { return row.created_at_start > 0; })));
}

TEST(WindowTable, LabelsVariantNamesAndRemindersConvertBothWays) {
    for (const auto& row : windows::kWindows) {
        EXPECT_EQ(windows::from_label(row.label), row.window) << row.label;
        EXPECT_EQ(platform::json::to_text(row.window), "\"" + std::string(row.variant) + "\"");
        EXPECT_EQ(platform::json::to_text(windows::label_of(row.window)), "\"" + std::string(row.label) + "\"");
        if (row.reminder) {
            EXPECT_EQ(windows::window_of(*row.reminder), row.window);
        }
    }
    EXPECT_EQ(windows::from_label("Settings"), std::nullopt) << "labels are matched exactly";
    EXPECT_EQ(windows::reminder_of(windows::AppWindow::Notification), std::nullopt);
}

// What every window made at start promises the pages and the user: each draws its own frame on a
// see-through window from the one page; a reminder stays above other windows at a fixed size and
// the micro reminder never takes the keyboard from the user's work; the settings window opens at a
// size it may be resized to.
TEST(WindowTable, WindowsMadeAtStartKeepTheirPromises) {
    const auto made = config::windows();
    ASSERT_FALSE(made.empty());
    for (const auto& w : made) {
        SCOPED_TRACE(w.label);
        EXPECT_TRUE(w.transparent);
        EXPECT_FALSE(w.decorations);
        EXPECT_EQ(w.url, "index.html");
        const auto window = windows::from_label(w.label);
        ASSERT_TRUE(window);
        if (*window == windows::AppWindow::Settings) {
            EXPECT_TRUE(w.resizable);
            EXPECT_FALSE(w.always_on_top);
            ASSERT_TRUE(w.min_size && w.max_size);
            EXPECT_LE(w.min_size->width, w.size.width);
            EXPECT_LE(w.min_size->height, w.size.height);
            EXPECT_LE(w.size.width, w.max_size->width);
            EXPECT_LE(w.size.height, w.max_size->height);
        } else {
            EXPECT_TRUE(w.always_on_top);
            EXPECT_FALSE(w.resizable);
            EXPECT_EQ(w.focusable, *window != windows::AppWindow::MicroBreath);
        }
    }
}
