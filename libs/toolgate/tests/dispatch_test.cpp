// Reading a call's arguments, converting results, and tools defined from typed functions.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support.hpp"
#include "toolgate/content.hpp"
#include "toolgate/dispatch.hpp"

namespace fixture {

// The zero defaults show up in the output of `list_presets`, whose preset leaves its pattern
// empty.
struct Pattern {
    double inhale{}, exhale{};
};
// Both members may be absent, so an empty object is a valid `Patch`; the tests use this to tell an
// empty record from a missing one.
struct Patch {
    std::optional<Pattern> pattern;
    std::optional<bool> launch_at_login;
};
// `id` is declared first here but described second below, so the output shows that the description
// sets the member order, not the struct.
struct Preset {
    std::int32_t id{};
    std::string label;
    Pattern pattern;
};
struct Refused {
    std::string reminder;
};

}  // namespace fixture

namespace platform::json {
using namespace fixture;
// Comes before the records that contain a `Pattern`: an explicit specialization has to be declared
// before a use that would instantiate the template. The name given here reaches callers in
// messages such as `expected struct Pattern`.
template <>
inline const auto description<Pattern> = record<Pattern>("Pattern", "fixture", field("inhale", &Pattern::inhale),
                                                         field("exhale", &Pattern::exhale));
template <>
inline const auto description<Patch> = record<Patch>("Patch", "fixture", field("pattern", &Patch::pattern),
                                                     field("launch_at_login", &Patch::launch_at_login));
// The order of the fields here is the order in the JSON output and in the schema's `required`
// list: label, id, pattern.
template <>
inline const auto description<Preset> = record<Preset>("Preset", "fixture", field("label", &Preset::label),
                                                       field("id", &Preset::id), field("pattern", &Preset::pattern));
// The JSON name differs from the member `reminder`, so a test would notice the C++ name reaching
// the output.
template <>
inline const auto description<Refused> = record<Refused>("Refused", "fixture",
                                                         field("RequestedActive", &Refused::reminder));
}  // namespace platform::json

namespace {

using namespace fixture;
using nlohmann::json;
using toolgate::AppHandle;
using toolgate::ArgMap;
using toolgate::CallContext;
using toolgate::ToolError;
using toolgate::ToolOutcome;
using toolgate::ToolSchemas;
using toolgate::ToolValue;
using toolgate_test::TestHost;
template <class T>
using Task = boost::asio::awaitable<T>;

// Turns both outcomes into one string that a table can compare: `ok ` and the value's JSON, or the
// error's message. On failure it also checks that the error is of the `InvalidArgs` kind.
template <class T>
std::string extract_text(const json& args, std::string_view name) {
    // Reading an argument needs no host, so a default-constructed handle will do.
    const AppHandle app;
    const ArgMap map = args.get<ArgMap>();
    auto got = toolgate::extract<T>(CallContext{app, map, "tool"}, name);
    if (got) return "ok " + platform::json::to_text(*got);
    EXPECT_TRUE(std::holds_alternative<ToolError::InvalidArgs>(got.error().kind));
    return got.error().display();
}

// The integer table sits on the edges of the 32-bit range: 2147483648 is one above the largest
// value and is refused, while -2147483648 is the smallest and passes. `3.0` is refused although it
// is whole, names are case-sensitive, and arguments that were not asked for are ignored.
TEST(Arguments, ReaderMessagesNameTheArgument) {
    const struct {
        json args;
        std::string text;
    } ints[] = {
        {json::object(), "missing required argument `id`"},
        {{{"id", nullptr}}, "invalid argument `id`: invalid type: null, expected i32"},
        {{{"id", "3"}}, "invalid argument `id`: invalid type: string \"3\", expected i32"},
        {{{"id", 3.0}}, "invalid argument `id`: invalid type: floating point `3.0`, expected i32"},
        {{{"id", 2147483648LL}}, "invalid argument `id`: invalid value: integer `2147483648`, expected i32"},
        {{{"id", -2147483648LL}}, "ok -2147483648"},
        {{{"id", 3}, {"verbose", true}, {"app", 1}}, "ok 3"},
        {{{"ID", 3}}, "missing required argument `id`"},
    };
    for (const auto& c : ints) EXPECT_EQ(extract_text<std::int32_t>(c.args, "id"), c.text) << c.args;

    // For an optional argument, absent and null both mean empty; a value of the wrong kind or
    // range is still an error, not an empty optional.
    EXPECT_EQ(extract_text<std::optional<std::uint32_t>>(json::object(), "width"), "ok null");
    EXPECT_EQ(extract_text<std::optional<std::uint32_t>>({{"width", nullptr}}, "width"), "ok null");
    EXPECT_EQ(extract_text<std::optional<std::uint32_t>>({{"width", -1}}, "width"),
              "invalid argument `width`: invalid value: integer `-1`, expected u32");
    EXPECT_EQ(extract_text<std::optional<std::string>>({{"source", 5}}, "source"),
              "invalid argument `source`: invalid type: integer `5`, expected a string");

    // A record whose members are all optional is still required: null is refused.
    EXPECT_EQ(extract_text<Patch>(json::object(), "settings"), "missing required argument `settings`");
    EXPECT_EQ(extract_text<Patch>({{"settings", json::object()}}, "settings"),
              R"(ok {"pattern":null,"launch_at_login":null})");
    // The prefix names the argument as a whole, while the rest of the message comes from the
    // nested record where reading stopped.
    EXPECT_EQ(extract_text<Patch>({{"settings", {{"pattern", {{"inhale", 4}}}}}}, "settings"),
              "invalid argument `settings`: missing field `exhale`");
    EXPECT_EQ(extract_text<Patch>({{"settings", {{"pattern", {{"inhale", nullptr}, {"exhale", 4}}}}}}, "settings"),
              "invalid argument `settings`: invalid type: null, expected f64");
}

TEST(Results, SuccessesAndFailuresAsValues) {
    const Preset preset{3, "Box", {4, 4}};
    EXPECT_EQ(platform::json::dump(*toolgate::into_value(std::expected<Preset, std::string>(preset))),
              R"({"label":"Box","id":3,"pattern":{"inhale":4.0,"exhale":4.0}})")
        << "members in declared order, at every depth";
    // A success without a value becomes null, which a call later shows as the text `null`.
    EXPECT_EQ(*toolgate::into_value(std::expected<void, std::string>()), ToolValue(nullptr));
    // A plain value that is not wrapped in `std::expected` converts as a success.
    EXPECT_EQ(*toolgate::into_value(std::vector<std::int32_t>{1, 2}), ToolValue::array({1, 2}));

    const auto text =
        toolgate::into_value(std::expected<Preset, std::string>(std::unexpected("Entity with id 3 not found")));
    ASSERT_FALSE(text);
    ASSERT_TRUE(std::holds_alternative<ToolError::Json>(text.error().kind));
    // A string error is kept as a JSON string, but `display` shows it without quotes; a record
    // error, as checked below, is shown as its compact JSON.
    EXPECT_EQ(std::get<ToolError::Json>(text.error().kind).value, ToolValue("Entity with id 3 not found"));
    EXPECT_EQ(text.error().display(), "Entity with id 3 not found");

    const auto record =
        toolgate::into_value(std::expected<std::string, Refused>(std::unexpected(Refused{"MicroBreath"})));
    EXPECT_EQ(record.error().display(), R"({"RequestedActive":"MicroBreath"})");
}

// ---- tools defined from functions ----

std::atomic<int> g_calls{0};
// Written by the tool functions on whichever thread runs them and read by the test thread, hence
// atomic.
std::atomic<std::thread::id> g_ran_on{};

// The leading `AppHandle` is supplied by the handler and is not an argument of the tool, so only
// `id` is named when the tool is defined.
Task<std::expected<Preset, std::string>> get_preset(AppHandle app, std::int32_t id) {
    ++g_calls;
    g_ran_on = std::this_thread::get_id();
    EXPECT_TRUE(app);
    // The one id that stands for a missing entity; other ids produce a preset that echoes the id.
    if (id == 999999) co_return std::unexpected(fmt::format("Entity with id {} not found", id));
    co_return Preset{id, "Box", {4, 4}};
}

Task<std::expected<void, std::string>> update_patch(AppHandle, std::int32_t id, Patch patch) {
    ++g_calls;
    // Tests whether the member is present, not whether it is true, so `false` fails as well.
    // Echoing both arguments proves that they reached the right parameters: id 7 with false gives
    // `7 false`.
    if (patch.launch_at_login) co_return std::unexpected(fmt::format("{} {}", id, *patch.launch_at_login));
    co_return std::expected<void, std::string>{};
}

// A list is not an object, so as structured content it has to be wrapped under `result`.
Task<std::expected<std::vector<Preset>, std::string>> list_presets(AppHandle) {
    co_return std::vector<Preset>{{1, "a", {}}};
}

Task<std::expected<toolgate::ToolContent, std::string>> preview(AppHandle, std::optional<std::int32_t> id,
                                                                std::optional<std::string> source) {
    // The two flags are equal when both arguments are given and when neither is, so one comparison
    // refuses both cases.
    if (id.has_value() == source.has_value()) co_return std::unexpected("Pass exactly one of `id` or `source`.");
    // The hex escape ends at `P`, which is not a hex digit, so the image is the four bytes 89 50
    // 4E 47, or `iVBORw==` in base64.
    co_return toolgate::ToolContent{}.text("Rendered 1 frame.").image_png("\x89PNG");
}

// An ordinary function rather than a coroutine, which is what makes its tool run on the main
// thread. It records its thread so that a test can check this.
std::expected<std::string, Refused> show(AppHandle, std::optional<Pattern> pattern) {
    g_ran_on = std::this_thread::get_id();
    if (pattern && pattern->inhale > 100) return std::unexpected(Refused{"BreathingPrompt"});
    return fmt::format("Session {} started.", pattern ? "Custom" : "BreathingPrompt");
}

// Takes no handle and returns a bare record: `define` accepts a function without either an
// `AppHandle` or a `std::expected`.
Pattern capabilities() { return Pattern{1, 2}; }

// Only the read-only hint is set, so the definition test can check that the other hints stay unset
// instead of defaulting to a value.
const toolgate::ToolInfo kInfo{.name = "tool", .title = "Tool", .description = "Does it.", .read_only_hint = true};

// Runs a defined tool from its JSON arguments to the finished call result. The host is shared
// because handlers take it as a shared pointer.
struct Called {
    std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
    ToolValue call(const toolgate::ToolDef& def, json args) {
        const auto& schemas = std::get<ToolSchemas>(def.schemas());
        // Three states: empty when there is no output schema, so no structured content is made;
        // false when the value is used as it is; true when it is wrapped under `result`.
        const std::optional<bool> form = schemas.output ? std::optional<bool>(schemas.output_wrapped) : std::nullopt;
        // The handler only returns a pending call; `run` is what drives it to its outcome.
        auto outcome = host->run(def.handler(host, args.get<ArgMap>()));
        return toolgate::to_call_result(outcome, form);
    }
};

TEST(DefinedTools, DefinitionCarriesTextsHintsNamesAndSchemas) {
    // The names are matched by position to the parameters after the `AppHandle`.
    const auto def = toolgate::define<&update_patch>(kInfo, "id", "patch");
    EXPECT_EQ(def.name, "tool");
    EXPECT_EQ(def.title, "Tool");
    EXPECT_EQ(def.description, "Does it.");
    EXPECT_EQ(def.read_only_hint, true);
    EXPECT_FALSE(def.destructive_hint);
    EXPECT_FALSE(def.idempotent_hint);
    EXPECT_FALSE(def.open_world_hint);
    EXPECT_EQ(def.arg_names, (std::vector<std::string>{"id", "patch"}));
    const auto& s = std::get<ToolSchemas>(def.schemas());
    // `patch` is required even though each of its members is optional: only an optional parameter
    // may be left out.
    EXPECT_EQ(s.input.at("required"), json::array({"id", "patch"}));
    EXPECT_FALSE(s.output) << "a success without a value has no output schema";

    const auto optional = std::get<ToolSchemas>(toolgate::define<&preview>(kInfo, "id", "source").schemas());
    // With no required argument the key is left out altogether, rather than holding an empty
    // array.
    EXPECT_FALSE(optional.input.contains("required"));
    EXPECT_EQ(optional.input.at("properties").size(), 2u);
    EXPECT_FALSE(optional.output) << "a content result has no output schema";

    const auto record = std::get<ToolSchemas>(toolgate::define<&get_preset>(kInfo, "id").schemas());
    // A record is already a JSON object and needs no wrapping, unlike the list and the string
    // checked below.
    EXPECT_FALSE(record.output_wrapped);
    EXPECT_EQ(record.output->at("required"), json::array({"label", "id", "pattern"}));
    EXPECT_TRUE(std::get<ToolSchemas>(toolgate::define<&list_presets>(kInfo).schemas()).output_wrapped);
    EXPECT_TRUE(std::get<ToolSchemas>(toolgate::define<&show>(kInfo, "pattern").schemas()).output_wrapped);
    const auto plain = std::get<ToolSchemas>(toolgate::define<&capabilities>(kInfo).schemas());
    EXPECT_EQ(plain.input.dump(), R"({"properties":{},"type":"object"})");
    EXPECT_EQ(plain.output->at("type"), "object");
}

TEST(DefinedTools, RunTimeToolReadsArgumentsInOrderOnlyWhenAwaited) {
    Called c;
    const auto def = toolgate::define<&update_patch>(kInfo, "id", "patch");
    // The counter is shared by the tests in this file, so it starts again from zero here.
    g_calls = 0;
    {
        // Dropped at the end of the block without being awaited, which must not run the function
        // either.
        auto pending = def.handler(c.host, ArgMap{{"id", 1}, {"patch", json::object()}});
        EXPECT_EQ(g_calls, 0) << "nothing runs before the server awaits the call";
    }
    EXPECT_EQ(g_calls, 0);

    const struct {
        // The second case has two faults, a missing `id` and a `launch_at_login` that is not a
        // boolean. Only the first is reported, which shows that reading follows parameter order
        // and stops at the first failure.
        json args;
        std::string text;
        bool error;
    } cases[] = {
        {{{"id", 1}, {"patch", json::object()}}, "null", false},
        {{{"patch", {{"launch_at_login", 5}}}}, "missing required argument `id`", true},
        {{{"id", "x"}}, "invalid argument `id`: invalid type: string \"x\", expected i32", true},
        {{{"id", 1}}, "missing required argument `patch`", true},
        {{{"id", 7}, {"patch", {{"launch_at_login", false}}}}, "7 false", true},
    };
    for (const auto& k : cases) {
        const auto result = c.call(def, k.args);
        EXPECT_EQ(result.at("content"), ToolValue::array({ToolValue{{"text", k.text}, {"type", "text"}}})) << k.args;
        EXPECT_EQ(result.at("isError"), k.error) << k.args;
        // `update_patch` has no output schema, so even its successes carry text alone.
        EXPECT_FALSE(result.contains("structuredContent"));
    }
    // Of the five cases only the first and the last get through argument reading; the last then
    // fails inside the function itself.
    EXPECT_EQ(g_calls, 2) << "argument failures never reach the function";
}

TEST(DefinedTools, CallResultsInTheirFourForms) {
    Called c;
    // A record as structured content and as compact text, both in declared order.
    const auto got = c.call(toolgate::define<&get_preset>(kInfo, "id"), {{"id", 3}});
    const std::string preset = R"({"label":"Box","id":3,"pattern":{"inhale":4.0,"exhale":4.0}})";
    // The text part holds the record's JSON as a string, so it is dumped once more to get its
    // quotes escaped; the structured part holds the same JSON as an object.
    EXPECT_EQ(got.dump(), R"({"content":[{"text":)" + ToolValue(preset).dump() +
                              R"(,"type":"text"}],"isError":false,"structuredContent":)" + preset + "}")
        << "the call result's own members as before, the record's in declared order";
    EXPECT_NE(g_ran_on.load(), c.host->main_loop().thread_id()) << "coroutines run on the run time";

    const auto missing = c.call(toolgate::define<&get_preset>(kInfo, "id"), {{"id", 999999}});
    EXPECT_EQ(missing.at("content").at(0).at("text"), "Entity with id 999999 not found");
    EXPECT_EQ(missing.at("isError"), true);

    const auto list = c.call(toolgate::define<&list_presets>(kInfo), json::object());
    const std::string listed = R"({"result":[{"label":"a","id":1,"pattern":{"inhale":0.0,"exhale":0.0}}]})";
    EXPECT_EQ(list.at("structuredContent").dump(), listed);
    // The text repeats the wrapped form, so both parts of the result agree.
    EXPECT_EQ(list.at("content").at(0).at("text"), listed);

    const auto content = c.call(toolgate::define<&preview>(kInfo, "id", "source"), {{"source", "export default 1"}});
    // Text and image keep the order in which `preview` added them, and the image bytes arrive as
    // base64.
    EXPECT_EQ(
        content.at("content").dump(),
        R"([{"text":"Rendered 1 frame.","type":"text"},{"data":"iVBORw==","mimeType":"image/png","type":"image"}])");
    EXPECT_FALSE(content.contains("structuredContent"));
    EXPECT_EQ(c.call(toolgate::define<&preview>(kInfo, "id", "source"), {{"id", 1}, {"source", "x"}})
                  .at("content")
                  .at(0)
                  .at("text"),
              "Pass exactly one of `id` or `source`.");
}

TEST(DefinedTools, PlainFunctionsRunOnTheMainThread) {
    Called c;
    const auto def = toolgate::define<&show>(kInfo, "pattern");
    // Reset to the id of no thread, so that a value left by an earlier test cannot satisfy the
    // check below.
    g_ran_on = std::thread::id();
    const auto started = c.call(def, {{"pattern", nullptr}});
    EXPECT_EQ(started.at("structuredContent").dump(), R"({"result":"Session BreathingPrompt started."})");
    EXPECT_EQ(g_ran_on.load(), c.host->main_loop().thread_id());

    // An inhale of 128 is over the limit of 100 in `show`, so the call returns its `Refused`
    // record, which becomes the error text.
    const auto refused = c.call(def, {{"pattern", {{"inhale", 128}, {"exhale", 1}}}});
    EXPECT_EQ(refused.at("content").at(0).at("text"), R"({"RequestedActive":"BreathingPrompt"})");
    EXPECT_EQ(refused.at("isError"), true);
    EXPECT_EQ(c.call(def, {{"pattern", 1}}).at("content").at(0).at("text"),
              "invalid argument `pattern`: invalid type: integer `1`, expected struct Pattern");

    // The function has no parameters, and the stray `app` argument is ignored rather than refused.
    EXPECT_EQ(c.call(toolgate::define<&capabilities>(kInfo), {{"app", 1}}).at("structuredContent").dump(),
              R"({"inhale":1.0,"exhale":2.0})");
}

TEST(ToolContent, PartsInOrderAsTheirJsonForm) {
    toolgate::ToolContent content;
    content.text("Rendered 3 frames.");
    // An image without bytes is still kept as a part, with empty data.
    content.image_png("");
    EXPECT_EQ(
        platform::json::to_text(content),
        R"({"__mcp_tool_content":[{"type":"text","text":"Rendered 3 frames."},{"type":"image","data":"","mimeType":"image/png"}]})");

    // The lengths from 0 to 6 cover each remainder: one byte left over ends in `==`, two end in
    // `=`, none needs padding. The last case reaches the two symbols of the alphabet that are not
    // letters or digits: its 24 bits split into 62, 63, 62, 63, which gives `+/+/`.
    const struct {
        std::string_view bytes, encoded;
    } vectors[] = {{"", ""},
                   {"f", "Zg=="},
                   {"fo", "Zm8="},
                   {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="},
                   {"fooba", "Zm9vYmE="},
                   {"foobar", "Zm9vYmFy"},
                   {"\xfb\xff\xbf", "+/+/"}};
    for (const auto& v : vectors) EXPECT_EQ(toolgate::base64(v.bytes), v.encoded) << v.bytes;
}

}  // namespace
