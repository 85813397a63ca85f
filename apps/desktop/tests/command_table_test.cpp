/*
 * Tests the layer between a page's call and a C++ function: JSON arguments are read by key into
 * typed parameters, state objects come from the application's store, and the result goes back as
 * JSON text or an error text. Small free functions and classes stand in for real commands and are
 * run directly through the detail functions, or registered in a table to check its signatures and
 * refusals. The last test looks at the application's real table.
 */
#include "commands.hpp"
#include "settings/app_host.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace zeduv_lib::ipc;
using platform::shell::App;
using platform::shell::Invoke;

namespace {

Invoke call(std::string command, nlohmann::json args) {
    Invoke c;
    c.command = std::move(command);
    c.args = std::move(args);
    c.window = "settings";
    return c;
}

// One application serves all the tests of a process and keeps what is stored in it. A check that
// some state is missing must therefore run before anything stores it, and no test may store a
// Missing.
App& headless_app() {
    static App app(platform::shell::AppConfig{.identifier = "com.zeduv.test.table"});
    return app;
}

struct Counter {
    int calls = 0;
};
struct Missing {};

// The cast makes the sum unsigned, so a negative b wraps round to a subtraction: a = 5 and b = -3
// give 2. The counter shows whether the body ran at all.
std::uint32_t add(State<Counter> counter, std::uint32_t a, std::int32_t b) {
    ++counter->calls;
    return a + static_cast<std::uint32_t>(b);
}
void nothing(State<Missing>) {}
std::expected<void, std::string> fails(std::string why) { return std::unexpected(why); }
std::expected<void, std::string> succeeds() { return {}; }
std::optional<std::string> empty_slot() { return std::nullopt; }

// An interface in the state store, and an object stored as itself.
struct Greeter {
    virtual ~Greeter() = default;
    virtual std::string greet(std::string name) = 0;
};
struct Hello : Greeter {
    std::string greet(std::string name) override { return "hello " + name; }
};
struct Clock {
    std::int64_t offset = 5;
    std::int64_t later(std::chrono::milliseconds by) const { return offset + by.count(); }
};

// Runs a member function as the table does: on the stored object of its class.
template <class R, class C, class M, class... P>
std::expected<std::string, std::string> run_member(M fn, const std::vector<std::string>& keys, App& app,
                                                   const Invoke& c) {
    // The wrapper takes the stored object as its first parameter, which is why State<C> leads the
    // list. The keys name only the parameters after it.
    detail::OnStored<C, M> body{fn};
    return detail::answer_main<R, State<C>, P...>(body, keys, app, c);
}

}  // namespace

TEST(CommandTable, KeysAreTheCamelCaseOfTheParameterNames) {
    // Each underscore goes and the letter after it is raised; digits stay as they are, and a name
    // without underscores is unchanged.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"delay_seconds", "delaySeconds"}, {"show_counter", "showCounter"}, {"request_id", "requestId"}, {"id", "id"},
        {"data_base64", "dataBase64"},     {"new_settings", "newSettings"}};
    for (auto [snake, camel] : cases) EXPECT_EQ(camel_case(snake), camel) << snake;
}

TEST(CommandTable, ReadsParametersInOrderAndStopsAtTheFirstThatFails) {
    App& app = headless_app();
    app.manage(Counter{});
    const std::vector<std::string> keys = {"a", "bValue"};
    // 2 + 40 comes back as the JSON text 42, not as a number.
    auto ok = detail::run_main(&add, keys, app, call("add", {{"a", 2}, {"bValue", 40}}));
    EXPECT_EQ(ok, std::string("42"));
    EXPECT_EQ(app.try_state<Counter>()->calls, 1);

    // In the second case both arguments are bad, yet only `a` is reported, since reading stops
    // there. An array has no keys, so it reads as if `a` were missing.
    const struct {
        nlohmann::json args;
        std::string error;
    } cases[] = {
        {{{"bValue", 1}}, "invalid args `a` for command `add`: command add missing required key a"},
        {{{"a", -1}, {"bValue", "x"}}, "invalid args `a` for command `add`: invalid value: integer `-1`, expected u32"},
        {{{"a", 1}, {"bValue", "x"}},
         "invalid args `bValue` for command `add`: invalid type: string \"x\", expected i32"},
        {nlohmann::json::array({1, 2}), "invalid args `a` for command `add`: command add missing required key a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::run_main(&add, keys, app, call("add", c.args)).error(), c.error) << c.args.dump();
    }
    // Still the one call from the successful run above.
    EXPECT_EQ(app.try_state<Counter>()->calls, 1) << "no body ran after a refusal";

    // The function takes no page arguments, so only the state lookup can refuse it.
    auto missing = detail::run_main(&nothing, {}, app, call("nothing", nlohmann::json::object()));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("state not managed for command `nothing`")) << missing.error();
}

TEST(CommandTable, MemberFunctionsRunOnTheStoredImplementation) {
    App& app = headless_app();
    const auto greet = [&] {
        return run_member<std::string, Greeter, decltype(&Greeter::greet), std::string>(
            &Greeter::greet, {"name"}, app, call("greet", {{"name", "you"}}));
    };
    // This must come before the object is provided below, or the lookup would succeed.
    ASSERT_TRUE(greet().error().starts_with("state not managed for command `greet`: ")) << greet().error();
    // The object is stored under the interface, not under Hello, because the lookup goes by the
    // class of the member pointer, which is Greeter.
    zeduv_lib::provide<Greeter>(app, std::make_shared<Hello>());
    EXPECT_EQ(greet(), std::string(R"("hello you")"));

    // A duration argument travels as whole milliseconds.
    app.manage(Clock{});
    // The offset of 5 plus 250 ms gives 255.
    EXPECT_EQ((run_member<std::int64_t, Clock, decltype(&Clock::later), std::chrono::milliseconds>(
                  &Clock::later, {"byMs"}, app, call("later", {{"byMs", 250}}))),
              std::string("255"));
    CommandTable table;
    // Registration takes the parameter names in snake case, while the direct runs above pass the
    // keys already in camel case.
    table.on_main("later", args("by_ms"), &Clock::later).on_main("greet", args("name"), &Greeter::greet);
    EXPECT_EQ(table.signatures()[0].args[0].second.primitive, platform::json::Primitive::u32);
    EXPECT_TRUE(table.signatures()[1].args.size() == 1) << "the stored object is no argument";
}

TEST(CommandTable, AnswersNullValuesOrTheBareErrorText) {
    App& app = headless_app();
    // The error is plain text without JSON quotes, unlike a string result.
    EXPECT_EQ(detail::run_main(&fails, {"why"}, app, call("fails", {{"why", "no such preset"}})).error(),
              "no such preset");
    // A void success and an empty optional look the same to the page: both are null.
    EXPECT_EQ(detail::run_main(&succeeds, {}, app, call("succeeds", {})).value(), "null");
    EXPECT_EQ(detail::run_main(&empty_slot, {}, app, call("empty_slot", {})).value(), "null");
}

TEST(CommandTable, RefusesAMiscountedRegistrationAndATwiceRegisteredName) {
    CommandTable table;
    // One name is given for two page arguments. The State parameter does not count towards the
    // number of names needed.
    EXPECT_THROW(table.on_main("add", args("a"), &add), std::logic_error);
    table.on_main("succeeds", args(), &succeeds);
    EXPECT_THROW(table.on_main("succeeds", args(), &succeeds), std::logic_error);

    EventRegistry events;
    platform::json::TypeCollection types;
    // The event type itself is the identity here, so adding the same type again is refused just
    // like a repeated command name.
    events.add<zeduv_lib::settings::SettingsChanged>(types);
    EXPECT_THROW(events.add<zeduv_lib::settings::SettingsChanged>(types), std::logic_error);
}

// The application's table answers every command it lists, by its exact name. (A name registered
// twice throws while the table is built; which commands and events there are, in what order, on
// which thread, with which arguments and docs, is checked at build time against the pages'
// generated bindings.)
TEST(CommandTable, TheApplicationTableAnswersEachListedCommand) {
    // The table must stay alive for the whole test, as the signatures are read by reference from
    // inside it.
    auto table = zeduv_lib::build_commands();
    const auto& sigs = table->commands.signatures();
    ASSERT_FALSE(sigs.empty());
    for (const auto& sig : sigs) EXPECT_TRUE(table->commands.contains(sig.name)) << sig.name;
    // A capital letter makes it a different name.
    EXPECT_FALSE(table->commands.contains("Close_prompt"));
    EXPECT_FALSE(table->commands.contains("no_such_command"));

    // Argument names, in parameter order (state objects and the application left out).
    auto args_of = [&](std::string_view name) {
        std::vector<std::string> out;
        for (const auto& s : sigs)
            if (s.name == name)
                for (const auto& a : s.args) out.push_back(a.first);
        return out;
    };
    EXPECT_EQ(args_of("custom_visualization_report_error"), (std::vector<std::string>{"id", "revision", "error"}));
    // The calling window is no argument: the shell names it, never the page.
    EXPECT_EQ(args_of("watch_sandbox_memory"), std::vector<std::string>{});
}
