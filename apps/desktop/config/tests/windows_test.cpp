#include "app_config.hpp"
#include "windows/app_window.hpp"
#include "windows/window_config.hpp"

#include <gtest/gtest.h>

#include "platform/json/json.hpp"

using namespace zeduv_lib;

TEST(WindowTable, GivesTheWindowsCreatedAtStartInTheirOrderAndTheOneMadeOnFirstUse) {
    std::vector<std::string> created;
    for (const auto& w : config::windows()) created.push_back(w.label);
    EXPECT_EQ(created,
              (std::vector<std::string>{"settings", "micro_breath_reminders", "breathing_prompt", "notification"}));

    const auto preview = windows::window_config(windows::AppWindow::VisualizationPreview);
    EXPECT_EQ(preview.label, "visualization_preview");
    EXPECT_EQ(preview.title, "Zeduv visualization preview");
    EXPECT_EQ(preview.size.width, 64);
    EXPECT_EQ(preview.url, "index.html");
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
