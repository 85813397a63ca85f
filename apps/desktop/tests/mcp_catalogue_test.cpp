// The MCP tool catalogue: its texts and hints, the schemas made from the records' descriptions,
// and the scheduler records the session tools read and answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "mcp/catalogue.hpp"
#include "platform/json/json.hpp"
#include "scheduler/records.hpp"

namespace {

using nlohmann::json;
using namespace zeduv_lib;
using toolgate::ToolSchemas;

// The tool of that name in the catalogue (the test fails when there is none).
const toolgate::ToolDef& tool(const std::vector<toolgate::ToolDef>& tools, std::string_view name) {
    // The reference returned points into the list passed in, so callers keep that list in a
    // variable for as long as they use the tool.
    const auto found = std::ranges::find(tools, name, &toolgate::ToolDef::name);
    if (found == tools.end()) throw std::runtime_error("no tool " + std::string(name));
    return *found;
}

// Building gives either the schemas or a text saying why it failed. The throw turns that text into
// a test failure that names the tool.
const ToolSchemas& schemas(const toolgate::ToolDef& def) {
    const auto& built = def.schemas();
    if (const auto* failure = std::get_if<std::string>(&built)) throw std::runtime_error(def.name + ": " + *failure);
    return std::get<ToolSchemas>(built);
}

// The hints follow from what a tool does, which its name says: a session starts something, a
// create/update/delete changes the library or the settings, everything else only reads.
TEST(Catalogue, TextsAndHints) {
    const auto tools = mcp::catalogue();
    ASSERT_FALSE(tools.empty());
    EXPECT_EQ(tools.front().name, "show_main_breath_reminder");
    std::set<std::string_view> names;
    for (const auto& t : tools) {
        // Inserting a name a second time reports false, so this also proves the names unique.
        EXPECT_TRUE(names.insert(t.name).second) << t.name;
        EXPECT_FALSE(t.title.value_or("").empty()) << t.name;
        EXPECT_FALSE(t.description.value_or("").empty()) << t.name;
        EXPECT_FALSE(t.description->ends_with('\n')) << t.name;
        EXPECT_FALSE(t.open_world_hint) << t.name;
        // An absent hint passes this comparison and so does true; only an explicit false fails.
        // Together with the has_value checks below, a hint is either true or left out.
        EXPECT_NE(t.read_only_hint, false) << t.name;
        EXPECT_NE(t.destructive_hint, false) << t.name;
        const bool creates = t.name.starts_with("create_");
        const bool changes = creates || t.name.starts_with("update_") || t.name.starts_with("delete_");
        const bool session = t.name.starts_with("show_");
        // Present only for tools that neither change anything nor start a session.
        EXPECT_EQ(t.read_only_hint.has_value(), !changes && !session) << t.name;
        EXPECT_EQ(t.destructive_hint.has_value(), t.name.starts_with("delete_")) << t.name;
        // Repeating an update or a delete is expected to add nothing, but repeating a create makes
        // another item. So create_ tools carry false, update_ and delete_ tools true, and the rest
        // no hint at all.
        EXPECT_EQ(t.idempotent_hint, changes ? std::optional(!creates) : std::nullopt) << t.name;
    }
    EXPECT_TRUE(tool(tools, "create_custom_visualization")
                    .description->starts_with("Creates a custom breathing visualization in the zeduv app from an "
                                              "ES\nmodule run in a sandboxed worker:\n`export"));
}

// Every tool's schemas build from its function's types: an object of its named arguments, the
// ones without a default required, and an output object when its result has one.
TEST(Catalogue, SchemasFromTheRecords) {
    const auto tools = mcp::catalogue();
    for (const auto& def : tools) {
        const auto& s = schemas(def);
        EXPECT_EQ(s.input.at("type"), "object") << def.name;
        const auto& properties = s.input.at("properties");
        // Equal counts here and each name found below mean that the properties are exactly the
        // named arguments, with none extra. This relies on the argument names being distinct.
        ASSERT_EQ(properties.size(), def.arg_names.size()) << def.name;
        for (const auto& name : def.arg_names) EXPECT_TRUE(properties.contains(name)) << def.name << " " << name;
        // The key is left out when nothing is required, rather than written as an empty list.
        if (s.input.contains("required")) {
            for (const auto& name : s.input.at("required")) EXPECT_TRUE(properties.contains(name)) << def.name;
        }
        if (s.output) {
            EXPECT_EQ(s.output->at("type"), "object") << def.name;
        }
    }

    // The three forms of a result: the record's own object, the wrapped form {"result": ...}
    // (a list, a text), or none (nothing, or content such as images).
    enum class Output { Record, Wrapped, None };
    const struct {
        std::string_view name;
        std::vector<std::string> required;
        Output output;
    } cases[] = {
        {"show_custom_breath_session", {"breathingPattern"}, Output::Wrapped},
        {"get_settings", {}, Output::Record},
        {"update_settings", {"settings"}, Output::None},
        {"list_breath_presets", {}, Output::Wrapped},
        {"get_breath_preset", {"id"}, Output::Record},
        {"update_custom_visualization", {"id", "patch"}, Output::Record},
        {"delete_custom_visualization", {"id"}, Output::None},
        {"preview_custom_visualization", {}, Output::None},
    };
    for (const auto& c : cases) {
        const auto& s = schemas(tool(tools, c.name));
        if (c.required.empty()) {
            EXPECT_FALSE(s.input.contains("required")) << c.name;
        } else {
            // JSON arrays compare in order, so the required names must also stand in the order
            // given in the case.
            EXPECT_EQ(s.input.at("required"), json(c.required)) << c.name;
        }
        EXPECT_EQ(s.output.has_value(), c.output != Output::None) << c.name;
        // False both for a record's own object and for no output, so the check above is needed to
        // tell those two apart.
        EXPECT_EQ(s.output_wrapped, c.output == Output::Wrapped) << c.name;
    }

    // Counts the fields of the settings record; a field added there changes this number.
    EXPECT_EQ(schemas(tool(tools, "get_settings")).output->at("properties").size(), 12u);
    // The JSON library sorts object keys by name, so the text does not depend on the order in
    // which the schema was put together.
    EXPECT_EQ(schemas(tool(tools, "get_breath_preset")).input.dump(),
              R"({"properties":{"id":{"type":"integer"}},"required":["id"],"type":"object"})");
    const auto& session = schemas(tool(tools, "show_custom_breath_session"));
    // A text result sits under "result" because an output schema has to be an object.
    EXPECT_EQ(session.output->at("properties").at("result").at("type"), "string");
    EXPECT_TRUE(session.input.at("properties").at("reminderMode").contains("anyOf"))
        << "an optional argument is nullable";
    const auto& preview = schemas(tool(tools, "preview_custom_visualization"));
    EXPECT_EQ(preview.input.at("properties").size(), 7u);
    EXPECT_TRUE(preview.input.at("properties").contains("counterOffset"));
    // The description and the allowed values stay inside the first branch, and null is a branch of
    // its own. The line break and the space after it come through unchanged from the doc text.
    EXPECT_EQ(
        preview.input.at("properties").at("background").dump(),
        R"({"anyOf":[{"description":"What the snapshots are drawn on. The real prompt is see-through, so check\n both themes.",)"
        R"("enum":["dark","light","transparent"],"type":"string"},{"type":"null"}]})");
}

// Covers both directions: how a session tool's optional argument is read from JSON, and how a
// scheduler result or refusal is turned into the tool's answer.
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
    // Reading has three outcomes, folded into one text for comparison: an error's message, "none"
    // for an empty optional, or the value written back as JSON. A missing key and an explicit null
    // both give "none". An Offer without text and one with a null text also read alike, and the
    // field is written back as null.
    for (const auto& m : modes) {
        const toolgate::ArgMap args = m.args.get<toolgate::ArgMap>();
        auto got = toolgate::extract<std::optional<scheduler::ReminderMode>>(toolgate::CallContext{app, args, "t"},
                                                                             "reminderMode");
        const std::string text = !got ? got.error().display() : *got ? platform::json::to_text(**got) : "none";
        EXPECT_EQ(text, m.read) << m.args;
    }

    // A refusal becomes the error side, and its text is JSON with the kind of refusal as the
    // single key. A caller can thus tell the kinds apart without parsing a sentence.
    const auto refused = toolgate::into_value(
        mcp::SessionResult(std::unexpected(scheduler::RequestedActive{scheduler::Reminder::MicroBreath})));
    EXPECT_EQ(refused.error().display(), R"({"RequestedActive":"MicroBreath"})");
    // The same form, but carrying a message in place of a reminder's name.
    const auto invalid = toolgate::into_value(mcp::SessionResult(
        std::unexpected(scheduler::InvalidPattern{"A pattern needs at least one phase longer than 0 seconds."})));
    EXPECT_EQ(invalid.error().display(),
              R"({"InvalidPattern":"A pattern needs at least one phase longer than 0 seconds."})");
    // Success gives the bare string; the {"result": ...} object that the output schema describes
    // is not yet around it at this step.
    EXPECT_EQ(*toolgate::into_value(mcp::SessionResult("Session BreathingPrompt started.")),
              json("Session BreathingPrompt started."));
}

}  // namespace
