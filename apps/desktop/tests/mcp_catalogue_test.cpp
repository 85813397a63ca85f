// The MCP tool catalogue: its texts and hints, the schemas made from the records' descriptions,
// and the scheduler records the session tools read and answer.
#include <gtest/gtest.h>

#include <set>

#include "mcp/catalogue.hpp"
#include "platform/json/json.hpp"

namespace {

using nlohmann::json;
using namespace zeduv_lib;
using toolgate::ToolSchemas;

TEST(Catalogue, TextsAndHints) {
    const auto infos = mcp::tool_infos();
    ASSERT_EQ(infos.size(), 23u);
    EXPECT_EQ(infos.front().name, "show_main_breath_reminder");
    EXPECT_EQ(infos.back().name, "get_visualization_capabilities");
    std::set<std::string_view> names;
    std::vector<std::string_view> read_only, destructive, idempotent, not_idempotent;
    for (const auto& t : infos) {
        EXPECT_TRUE(names.insert(t.name).second) << t.name;
        EXPECT_FALSE(t.title.empty()) << t.name;
        EXPECT_FALSE(t.description.empty()) << t.name;
        EXPECT_FALSE(t.description.ends_with('\n')) << t.name;
        EXPECT_FALSE(t.open_world_hint) << t.name;
        if (t.read_only_hint == true) read_only.push_back(t.name);
        if (t.destructive_hint == true) destructive.push_back(t.name);
        if (t.idempotent_hint == true) idempotent.push_back(t.name);
        if (t.idempotent_hint == false) not_idempotent.push_back(t.name);
        EXPECT_NE(t.read_only_hint, false) << t.name;
        EXPECT_NE(t.destructive_hint, false) << t.name;
        const bool changes = t.name.starts_with("update_") || t.name.starts_with("delete_") || t.name.starts_with("create_");
        const bool session = t.name.starts_with("show_");
        EXPECT_EQ(t.read_only_hint.has_value(), !changes && !session) << t.name;
        EXPECT_EQ(t.destructive_hint.has_value(), t.name.starts_with("delete_")) << t.name;
        EXPECT_EQ(t.idempotent_hint.has_value(), changes) << t.name;
    }
    EXPECT_EQ(read_only.size(), 10u);
    EXPECT_EQ(destructive, (std::vector<std::string_view>{"delete_breath_preset", "delete_breath_playlist", "delete_custom_visualization"}));
    EXPECT_EQ(idempotent.size(), 7u);
    EXPECT_EQ(not_idempotent, (std::vector<std::string_view>{"create_breath_preset", "create_breath_playlist", "create_custom_visualization"}));
    EXPECT_TRUE(infos[17].description.starts_with(
        "Creates a custom breathing visualization in the zeduv app from an ES\nmodule run in a sandboxed worker:\n`export"));
}

// The defined tools and the form of their results: their output schema is the record's own
// object, the wrapped form {"result": ...}, or absent.
enum class Output { Record, Wrapped, None };

TEST(Catalogue, SchemasFromTheRecords) {
    const struct {
        toolgate::ToolDef def;
        std::vector<std::string> required;
        Output output;
    } cases[] = {
        {mcp::__mcp_tool_show_main_breath_reminder(), {}, Output::Wrapped},
        {mcp::__mcp_tool_show_micro_breath_reminder(), {}, Output::Wrapped},
        {mcp::__mcp_tool_show_custom_breath_session(), {"breathingPattern"}, Output::Wrapped},
        {mcp::__mcp_tool_get_settings(), {}, Output::Record},
        {mcp::__mcp_tool_update_settings(), {"settings"}, Output::None},
        {mcp::__mcp_tool_list_breath_presets(), {}, Output::Wrapped},
        {mcp::__mcp_tool_get_breath_preset(), {"id"}, Output::Record},
        {mcp::__mcp_tool_create_breath_preset(), {"preset"}, Output::Record},
        {mcp::__mcp_tool_update_breath_preset(), {"preset"}, Output::None},
        {mcp::__mcp_tool_delete_breath_preset(), {"id"}, Output::None},
        {mcp::__mcp_tool_list_breath_playlists(), {}, Output::Wrapped},
        {mcp::__mcp_tool_get_breath_playlist(), {"id"}, Output::Record},
        {mcp::__mcp_tool_create_breath_playlist(), {"playlist"}, Output::Record},
        {mcp::__mcp_tool_update_breath_playlist(), {"playlist"}, Output::None},
        {mcp::__mcp_tool_delete_breath_playlist(), {"id"}, Output::None},
        {mcp::__mcp_tool_list_custom_visualizations(), {}, Output::Wrapped},
        {mcp::__mcp_tool_get_custom_visualization(), {"id"}, Output::Record},
        {mcp::__mcp_tool_create_custom_visualization(), {"visualization"}, Output::Record},
        {mcp::__mcp_tool_update_custom_visualization(), {"id", "patch"}, Output::Record},
        {mcp::__mcp_tool_delete_custom_visualization(), {"id"}, Output::None},
        {mcp::__mcp_tool_preview_custom_visualization(), {}, Output::None},
        {mcp::__mcp_tool_get_display_info(), {}, Output::Record},
        {mcp::__mcp_tool_get_visualization_capabilities(), {}, Output::Record},
    };
    ASSERT_EQ(std::size(cases), 23u);
    const auto infos = mcp::tool_infos();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(c.def.name, infos[i].name) << "catalogue order";
        EXPECT_EQ(c.def.description, infos[i].description);
        const auto& built = c.def.schemas();
        ASSERT_TRUE(std::holds_alternative<ToolSchemas>(built)) << c.def.name << ": " << std::get<std::string>(built);
        const auto& s = std::get<ToolSchemas>(built);
        EXPECT_EQ(s.input.at("type"), "object") << c.def.name;
        EXPECT_EQ(s.input.at("properties").size(), c.def.arg_names.size()) << c.def.name;
        if (c.required.empty()) {
            EXPECT_FALSE(s.input.contains("required")) << c.def.name;
        } else {
            EXPECT_EQ(s.input.at("required"), json(c.required)) << c.def.name;
        }
        EXPECT_EQ(s.output.has_value(), c.output != Output::None) << c.def.name;
        EXPECT_EQ(s.output_wrapped, c.output == Output::Wrapped) << c.def.name;
        if (s.output) {
            EXPECT_EQ(s.output->at("type"), "object") << c.def.name;
        }
    }

    const auto settings = std::get<ToolSchemas>(mcp::__mcp_tool_get_settings().schemas());
    EXPECT_EQ(settings.output->at("properties").size(), 12u);
    const auto preset = std::get<ToolSchemas>(mcp::__mcp_tool_get_breath_preset().schemas());
    EXPECT_EQ(preset.input.dump(), R"({"properties":{"id":{"type":"integer"}},"required":["id"],"type":"object"})");
    const auto session = std::get<ToolSchemas>(mcp::__mcp_tool_show_custom_breath_session().schemas());
    EXPECT_EQ(session.output->at("properties").at("result").at("type"), "string");
    EXPECT_TRUE(session.input.at("properties").at("reminderMode").contains("anyOf")) << "an optional argument is nullable";
    const auto preview = std::get<ToolSchemas>(mcp::__mcp_tool_preview_custom_visualization().schemas());
    EXPECT_EQ(preview.input.at("properties").size(), 7u);
    EXPECT_TRUE(preview.input.at("properties").contains("counterOffset"));
    EXPECT_EQ(preview.input.at("properties").at("background").dump(),
              R"({"anyOf":[{"description":"What the snapshots are drawn on. The real prompt is see-through, so check\n both themes.",)"
              R"("enum":["dark","light","transparent"],"type":"string"},{"type":"null"}]})");
}

TEST(SessionRecords, ReminderModeArgumentAndSchedulerErrors) {
    const toolgate::AppHandle app;
    const struct {
        json args;
        std::string read;
    } modes[] = {
        {json::object(), "none"},
        {{{"reminderMode", nullptr}}, "none"},
        {{{"reminderMode", "Immediate"}}, "\"Immediate\""},
        {{{"reminderMode", {{"Offer", json::object()}}}}, R"({"Offer":{"text":null}})"},
        {{{"reminderMode", {{"Offer", {{"text", nullptr}}}}}}, R"({"Offer":{"text":null}})"},
        {{{"reminderMode", {{"Offer", {{"text", "Ready?"}}}}}}, R"({"Offer":{"text":"Ready?"}})"},
        {{{"reminderMode", "Later"}},
         "invalid argument `reminderMode`: unknown variant `Later`, expected `Immediate` or `Offer`"},
    };
    for (const auto& m : modes) {
        const toolgate::ArgMap args = m.args.get<toolgate::ArgMap>();
        auto got = toolgate::extract<std::optional<scheduler::ReminderMode>>(toolgate::CallContext{app, args, "t"}, "reminderMode");
        const std::string text = !got ? got.error().display() : *got ? platform::json::to_text(**got) : "none";
        EXPECT_EQ(text, m.read) << m.args;
    }

    const auto refused = toolgate::into_value(mcp::SessionResult(std::unexpected(scheduler::RequestedActive{scheduler::Reminder::MicroBreath})));
    EXPECT_EQ(refused.error().display(), R"({"RequestedActive":"MicroBreath"})");
    const auto invalid = toolgate::into_value(
        mcp::SessionResult(std::unexpected(scheduler::InvalidPattern{"A pattern needs at least one phase longer than 0 seconds."})));
    EXPECT_EQ(invalid.error().display(), R"({"InvalidPattern":"A pattern needs at least one phase longer than 0 seconds."})");
    EXPECT_EQ(*toolgate::into_value(mcp::SessionResult("Session BreathingPrompt started.")), json("Session BreathingPrompt started."));
}

}  // namespace
