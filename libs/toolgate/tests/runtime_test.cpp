// The tool runtime: definitions and their cached schemas, failure texts, and the runner that
// takes a body to the main thread under a time limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "support.hpp"
#include "toolgate/tool.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using toolgate::AppHandle;
using toolgate::ArgMap;
using toolgate::ToolDef;
using toolgate::ToolError;
using toolgate::ToolOutcome;
using toolgate::ToolSchemas;
using toolgate_test::TestHost;

// Without a schema source, schemas() makes one open property per argument name and no "required"
// list. The JSON object sorts its keys, so {"b","a"} is written with a first, and the repeated
// name in {"x","x"} folds into one property.
TEST(ToolDefinition, UntypedSchemasAdmitAnythingAndHaveNoOutput) {
    const struct {
        std::vector<std::string> names;
        std::string input;
    } cases[] = {
        {{}, R"({"properties":{},"type":"object"})"},
        {{"b", "a"}, R"({"properties":{"a":{},"b":{}},"type":"object"})"},
        {{"x", "x"}, R"({"properties":{"x":{}},"type":"object"})"},
    };
    for (const auto& c : cases) {
        const ToolDef def{.name = "t", .arg_names = c.names};
        const auto& s = std::get<ToolSchemas>(def.schemas());
        EXPECT_EQ(s.input.dump(), c.input);
        EXPECT_FALSE(s.output);
        EXPECT_FALSE(s.output_wrapped);
    }
}

// An array property named `__mcp_tool_content` in an explicit output schema makes schemas() drop
// that output. The wrapped flag goes with it: it is given as true here and has to come back false,
// as it would describe a schema that is gone.
TEST(ToolDefinition, ExplicitContentOutputIsDropped) {
    const ToolSchemas content{{{"type", "object"}},
                              json{{"properties", {{"__mcp_tool_content", {{"type", "array"}}}}}, {"type", "object"}},
                              true};
    const ToolDef def{.name = "preview", .schema_source = toolgate::ExplicitSchemas{content}};
    const auto& s = std::get<ToolSchemas>(def.schemas());
    EXPECT_FALSE(s.output);
    EXPECT_FALSE(s.output_wrapped);
}

// Counts the calls of the two builders below. It is global because they are handed over as plain
// function pointers and can capture nothing, and atomic because they may run on other threads. A
// test that reads it sets it to 0 first.
std::atomic<int> g_builds{0};

// An integer result and no arguments: this matches a definition with no argument names, and the
// result needs wrapping because it is not an object.
toolgate::schema::Signature slow_signature(platform::json::TypeCollection& types) {
    ++g_builds;
    std::this_thread::sleep_for(20ms);  // widens the window in which the other callers arrive
    return toolgate::schema::signature<std::int32_t, toolgate::schema::Skip>(types);
}

// Reports one integer parameter, which a definition with no argument names cannot match.
toolgate::schema::Signature broken_signature(platform::json::TypeCollection& types) {
    ++g_builds;
    return toolgate::schema::signature<void, toolgate::schema::Skip, std::int32_t>(types);
}

// The callers compare addresses, not contents: two equal schemas built separately would pass a
// comparison by value, but not this one.
TEST(ToolDefinition, SchemasAreBuiltOnceAlsoWhenAskedConcurrently) {
    g_builds = 0;
    const ToolDef def{.name = "count", .schema_source = toolgate::ReflectedSchemas{&slow_signature}};
    std::vector<std::future<const toolgate::SchemasOrFailure*>> callers;
    // The explicit launch policy gives each caller its own thread. The default one may put the
    // calls off until get(), and they would then come one after another.
    for (int i = 0; i < 6; ++i) callers.push_back(std::async(std::launch::async, [&] { return &def.schemas(); }));
    const toolgate::SchemasOrFailure* first = callers[0].get();
    for (std::size_t i = 1; i < callers.size(); ++i) EXPECT_EQ(callers[i].get(), first);
    EXPECT_EQ(g_builds, 1);
    EXPECT_TRUE(std::get<ToolSchemas>(*first).output_wrapped);
    // A copy of the definition shares the cell.
    const ToolDef copy = def;
    EXPECT_EQ(&copy.schemas(), first);
    EXPECT_EQ(g_builds, 1);
}

TEST(ToolDefinition, AFailureIsKeptAndNotRetried) {
    g_builds = 0;
    const ToolDef def{.name = "get_breath_preset", .schema_source = toolgate::ReflectedSchemas{&broken_signature}};
    // schemas() hands out a reference to the value kept with the definition, so this pointer stays
    // good across the second call below.
    const auto* failure = std::get_if<std::string>(&def.schemas());
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure,
              "reflection reports 1 input parameters for tool `get_breath_preset`, but its definition declares 0 "
              "argument names");
    EXPECT_EQ(std::get<std::string>(def.schemas()), *failure);
    EXPECT_EQ(g_builds, 1);
}

// A JSON string is shown bare, without quotes, and other JSON values as compact text. ToolValue
// keeps its members in the order given, so b stays ahead of a, where `json` would sort them.
TEST(ToolError, DisplayTexts) {
    const struct {
        ToolError error;
        std::string text;
    } cases[] = {
        {{ToolError::Json{"Entity with id 3 not found"}}, "Entity with id 3 not found"},
        {{ToolError::Json{json{{"RequestedActive", "BreathingPrompt"}}}}, R"({"RequestedActive":"BreathingPrompt"})"},
        {{ToolError::Json{toolgate::ToolValue{{"b", 1.0}, {"a", json::array({true, nullptr})}}}},
         R"({"b":1.0,"a":[true,null]})"},
        {{ToolError::Json{json(nullptr)}}, "null"},
        {{ToolError::InvalidArgs{"missing required argument `id`"}}, "missing required argument `id`"},
        {{ToolError::Internal{"the main thread dropped the call"}}, "the main thread dropped the call"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

// ---- the main-thread runner ----

struct Runner {
    std::shared_ptr<TestHost> host = std::make_shared<TestHost>();

    // Blocks until the call has its outcome, so a test that needs a call pending has to start it
    // from another thread.
    ToolOutcome run(toolgate::MainThreadBody body, ArgMap args = {}, std::chrono::steady_clock::duration limit = 30s) {
        return host->run(toolgate::run_on_main_thread(host, std::move(args), std::move(body), limit));
    }
    // Keeps the main thread busy until the returned promise is set.
    std::shared_ptr<std::promise<void>> hold() {
        // Two signals: `held` says that the task has begun, `release` lets it end. If a test
        // leaves early, destroying the last owner of `release` also ends the wait, because a
        // broken promise makes its future ready.
        auto release = std::make_shared<std::promise<void>>();
        auto held = std::make_shared<std::promise<void>>();
        // The task outlives this function, so it owns what it uses. The future is shared because
        // std::function needs a copyable callable.
        EXPECT_TRUE(host->run_on_main_thread([f = release->get_future().share(), held] {
            held->set_value();
            f.wait();
        }));
        // After this the holding task is running and no longer waiting in the queue, so a body
        // posted later has to stay behind it.
        held->get_future().wait();
        return release;
    }
};

// Turns an outcome into one string for a single comparison. The bracketed forms show in a failure
// message what came instead of an internal error.
std::string internal_text(const ToolOutcome& outcome) {
    if (outcome) return "(success)";
    const auto* internal = std::get_if<ToolError::Internal>(&outcome.error().kind);
    return internal ? internal->message : "(not internal) " + outcome.error().display();
}

TEST(MainThreadRunner, BodyRunsOnTheMainThreadAndItsOutcomeIsTheCallsOutcome) {
    Runner r;
    std::thread::id ran_on;
    auto outcome = r.run(
        [&](AppHandle app, ArgMap args) -> ToolOutcome {
            ran_on = std::this_thread::get_id();
            EXPECT_TRUE(app);
            return json(args.at("x"));
        },
        ArgMap{{"x", 7}});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, 7);
    EXPECT_EQ(ran_on, r.host->main_loop().thread_id());

    // A body's own failure, an argument error among them, passes unchanged.
    auto failed = r.run([](AppHandle, ArgMap) -> ToolOutcome {
        return std::unexpected(ToolError{ToolError::InvalidArgs{"missing required argument `settings`"}});
    });
    ASSERT_FALSE(failed);
    EXPECT_TRUE(std::holds_alternative<ToolError::InvalidArgs>(failed.error().kind));
    EXPECT_EQ(failed.error().display(), "missing required argument `settings`");
}

TEST(MainThreadRunner, TimesOutYetTheBodyStillRunsAndItsOutcomeIsDropped) {
    Runner r;
    auto release = r.hold();
    // The body uses this by reference after run() has already returned, so it must live until the
    // wait at the end of the test.
    std::promise<void> ran;
    auto outcome = r.run(
        [&](AppHandle, ArgMap) -> ToolOutcome {
            ran.set_value();
            return json("saved");
        },
        {}, 1s);
    EXPECT_EQ(internal_text(outcome), "timed out after 1s waiting for the main thread");
    release->set_value();
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready) << "the body runs once the thread is free";
}

TEST(MainThreadRunner, TheWaitBlocksNoThread) {
    EXPECT_EQ(toolgate::kMainThreadTimeout, 30s);
    // A run time of one thread: while a call waits for the held main thread, other work on that
    // thread still runs.
    boost::asio::io_context io;
    // Keeps io.run() from returning while no coroutine has been spawned yet.
    auto work = boost::asio::make_work_guard(io);
    std::thread worker([&] { io.run(); });
    Runner r;
    auto release = r.hold();
    auto waiting = boost::asio::co_spawn(
        io, toolgate::run_on_main_thread(r.host, {}, [](AppHandle, ArgMap) -> ToolOutcome { return json(1); }),
        boost::asio::use_future);
    // The call has posted its body and is now pending, so the next coroutine really competes with
    // a waiting call.
    r.host->main_loop().wait_queued(1);
    auto quick = boost::asio::co_spawn(
        io, []() -> boost::asio::awaitable<int> { co_return 5; }(), boost::asio::use_future);
    // If the wait held the worker thread, this get() would be stuck behind the call, since the
    // release comes only afterwards.
    EXPECT_EQ(quick.get(), 5);
    release->set_value();
    EXPECT_EQ(*waiting.get(), 1);
    // The guard has to go before the join, or run() would never return.
    work.reset();
    worker.join();
}

// Runs every task at once on the calling thread, as the shell does for a caller on the main thread.
class InlineHost : public TestHost {
public:
    std::expected<void, std::string> run_on_main_thread(std::function<void()> task) override {
        task();
        return {};
    }
};

// With a limit of 0s the timer is due at once, while the inline host has already stored the
// outcome. Both are ready together, and the repeats would expose a choice between them that varies
// from run to run.
TEST(MainThreadRunner, AnOutcomeThatIsThereWinsOverTheTimer) {
    auto host = std::make_shared<InlineHost>();
    for (int i = 0; i < 20; ++i) {
        auto outcome = host->run(toolgate::run_on_main_thread(
            host, {}, [](AppHandle, ArgMap) -> ToolOutcome { return json("done"); }, 0s));
        ASSERT_TRUE(outcome) << outcome.error().display();
        EXPECT_EQ(*outcome, "done");
    }
}

TEST(MainThreadRunner, RefusedPostAndDroppedTask) {
    {
        Runner r;
        // Closed before the post, so the task is refused and the loop's reason follows the
        // runner's own prefix.
        r.host->main_loop().close();
        bool ran = false;
        auto outcome = r.run([&](AppHandle, ArgMap) -> ToolOutcome {
            ran = true;
            return json(nullptr);
        });
        EXPECT_EQ(internal_text(outcome), "failed to schedule on the main thread: the main loop has ended");
        EXPECT_FALSE(ran);
    }
    {
        // Taken, then dropped unrun when the loop ends.
        Runner r;
        auto release = r.hold();
        auto waiting = std::async(std::launch::async,
                                  [&] { return r.run([](AppHandle, ArgMap) -> ToolOutcome { return json(1); }); });
        // The order matters here: the post must be accepted before close(), or it would be refused
        // as above, and close() must come before the release, or the loop could still run the
        // body.
        r.host->main_loop().wait_queued(1);
        r.host->main_loop().close();
        release->set_value();
        EXPECT_EQ(internal_text(waiting.get()), "the main thread dropped the call");
    }
    {
        // A body that throws ends without an outcome; nothing leaves through the main loop.
        Runner r;
        auto outcome = r.run([](AppHandle, ArgMap) -> ToolOutcome { throw std::runtime_error("boom"); });
        EXPECT_EQ(internal_text(outcome), "the main thread dropped the call");
    }
}

TEST(MainThreadRunner, CallsRunOneAtATimeInPostingOrder) {
    Runner r;
    auto release = r.hold();
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::future<ToolOutcome>> calls;
    for (int i = 0; i < 4; ++i) {
        // Each call blocks its thread until the release, hence one thread per call. `i` is copied
        // because the loop moves on while they wait.
        calls.push_back(std::async(std::launch::async, [&, i] {
            return r.run([&, i](AppHandle, ArgMap) -> ToolOutcome {
                std::lock_guard lock(mutex);
                order.push_back(i);
                return json(i);
            });
        }));
        r.host->main_loop().wait_queued(static_cast<std::size_t>(i) + 1);  // posts in a known order
    }
    release->set_value();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(*calls[i].get(), i);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
