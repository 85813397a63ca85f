// The sizes visualizations are rendered at, per monitor, and their JSON form.
#include <gtest/gtest.h>

#include "display_info/display_info.hpp"
#include "platform/json/json.hpp"

namespace {

namespace di = zeduv_lib::display_info;

struct Canvas {
    std::uint32_t w, h;
    bool operator==(const Canvas&) const = default;
};

// The logical size is the physical size divided by the scale. The sandbox ratio is the scale held
// between 0.5 and 2, and the upscale is what remains: 3.0 gives a ratio of 2.0 and 3.0 / 2.0 =
// 1.5. A canvas side is the CSS side times the ratio, rounded and capped at 4096, so the 552
// prompt becomes 1104 there, and the full screen 1280 * 2 = 2560 wide.
TEST(DisplayInfo, MonitorSizesPerScaleAndSetting) {
    const struct {
        std::uint32_t width, height;
        double scale;
        bool fullscreen;
        double logical_w, logical_h, dpr, upscale;
        Canvas prompt, windowed, full, micro;
    } cases[] = {
        {1920, 1080, 1.0, false, 1920.0, 1080.0, 1.0, 1.0, {552, 552}, {552, 552}, {1920, 1080}, {220, 220}},
        {1920, 1080, 1.0, true, 1920.0, 1080.0, 1.0, 1.0, {1920, 1080}, {552, 552}, {1920, 1080}, {220, 220}},
        {2880, 1800, 1.5, true, 1920.0, 1200.0, 1.5, 1.0, {2880, 1800}, {828, 828}, {2880, 1800}, {330, 330}},
        // Above 2 the sandbox clamps the ratio and the compositor scales up the rest.
        {3840, 2160, 3.0, false, 1280.0, 720.0, 2.0, 1.5, {1104, 1104}, {1104, 1104}, {2560, 1440}, {440, 440}},
        // Every canvas side stops at 4096.
        {7680, 4320, 1.0, true, 7680.0, 4320.0, 1.0, 1.0, {4096, 4096}, {552, 552}, {4096, 4096}, {220, 220}},
        // 220 × 1.125 = 247.5 rounds away from zero; logical sizes are not rounded.
        {1920, 1080, 1.125, false, 1920 / 1.125, 960.0, 1.125, 1.0, {621, 621}, {621, 621}, {1920, 1080}, {248, 248}},
        // Below 0.5 the ratio is clamped up.
        {800, 600, 0.25, false, 3200.0, 2400.0, 0.5, 0.5, {276, 276}, {276, 276}, {1600, 1200}, {110, 110}},
    };
    for (const auto& c : cases) {
        const auto info = di::monitor_info({0, 0, int(c.width), int(c.height), "DP-1", c.scale}, true, c.fullscreen);
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " @" << c.scale
                                        << " fullscreen=" << c.fullscreen);
        // These compare doubles exactly, so a case whose logical size has no exact form writes the
        // same division the code makes, as 1920 / 1.125 does.
        EXPECT_EQ(info.logical_width, c.logical_w);
        EXPECT_EQ(info.logical_height, c.logical_h);
        EXPECT_EQ(info.sandbox_dpr, c.dpr);
        EXPECT_EQ(info.upscale, c.upscale);
        // A wrong count must end the test here, because the lines below index the four surfaces.
        // Their order is fixed: prompt, windowed prompt, full-screen prompt, micro.
        ASSERT_EQ(info.surfaces.size(), 4u);
        const Canvas got[] = {{info.surfaces[0].canvas_width, info.surfaces[0].canvas_height},
                              {info.surfaces[1].canvas_width, info.surfaces[1].canvas_height},
                              {info.surfaces[2].canvas_width, info.surfaces[2].canvas_height},
                              {info.surfaces[3].canvas_width, info.surfaces[3].canvas_height}};
        EXPECT_EQ(got[0], c.prompt);
        EXPECT_EQ(got[1], c.windowed);
        EXPECT_EQ(got[2], c.full);
        EXPECT_EQ(got[3], c.micro);
        // Only the first surface follows the full-screen setting; the windowed and full-screen
        // ones report their own size under either setting.
        EXPECT_EQ(info.surfaces[0].css_width, c.fullscreen ? c.logical_w : 552.0);
        EXPECT_EQ(info.surfaces[3].css_height, 220.0);
    }
}

TEST(DisplayInfo, JsonFormKeepsOrderAndFractions) {
    // The listed monitor has no name and the current one is called "x", yet they match, as the
    // name plays no part.
    const auto info =
        di::describe({{0, 0, 1920, 1080, std::nullopt, 1.0}}, di::MonitorDescription{0, 0, 1920, 1080, "x", 1.0}, true);
    // The text is compared whole, so field order matters. Ratios and logical sizes keep their ".0"
    // even when whole, while physical and canvas sizes are integers, and a missing name is written
    // as null.
    EXPECT_EQ(
        platform::json::to_text(info),
        R"({"fullscreen_setting":true,"monitors":[{"name":null,"is_prompt_monitor":true,"physical_width":1920,)"
        R"("physical_height":1080,"scale_factor":1.0,"logical_width":1920.0,"logical_height":1080.0,)"
        R"("sandbox_dpr":1.0,"upscale":1.0,"surfaces":[)"
        R"({"surface":"prompt","css_width":1920.0,"css_height":1080.0,"canvas_width":1920,"canvas_height":1080},)"
        R"({"surface":"prompt_windowed","css_width":552.0,"css_height":552.0,"canvas_width":552,"canvas_height":552},)"
        R"({"surface":"prompt_fullscreen","css_width":1920.0,"css_height":1080.0,"canvas_width":1920,"canvas_height":1080},)"
        R"({"surface":"micro","css_width":220.0,"css_height":220.0,"canvas_width":220,"canvas_height":220}]}]})");
}

TEST(DisplayInfo, PromptMonitorIsMatchedByPlaceAndSize) {
    const std::vector<di::MonitorDescription> monitors = {
        {0, 0, 1920, 1080, "HDMI-1", 1.0},
        {1920, 0, 1920, 1080, "DP-1", 1.0},
        {0, 0, 1920, 1080, "DP-2", 1.0},  // mirrors HDMI-1
    };
    // Gives one flag per monitor, in the order of the list above.
    auto flags = [&](const std::optional<di::MonitorDescription>& current) {
        std::vector<bool> out;
        for (const auto& m : di::describe(monitors, current, false).monitors) out.push_back(m.is_prompt_monitor);
        return out;
    };
    // Name and scale both differ from the listed monitor, but place and size agree, so it matches.
    EXPECT_EQ(flags(di::MonitorDescription{1920, 0, 1920, 1080, "other name", 2.0}),
              (std::vector<bool>{false, true, false}));
    // Mirrored monitors share place and size, so more than one can be flagged.
    EXPECT_EQ(flags(di::MonitorDescription{0, 0, 1920, 1080, std::nullopt, 1.0}),
              (std::vector<bool>{true, false, true}));
    // The place alone is not enough: at 0,0 with another size nothing matches.
    EXPECT_EQ(flags(di::MonitorDescription{0, 0, 1280, 1024, std::nullopt, 1.0}),
              (std::vector<bool>{false, false, false}));
    // Without a current monitor none is flagged; there is no fallback to the first.
    EXPECT_EQ(flags(std::nullopt), (std::vector<bool>{false, false, false}));
}

}  // namespace
