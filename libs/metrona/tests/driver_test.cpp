// The driver on the real run time with a 10 ms tick; counted time comes from a fake clock, so
// "60 s" passes when the test says so.

#include "metrona/fake_clock.hpp"
#include "metrona/metrona.hpp"

#include "platform/async/runtime.hpp"
#include "platform/async/timeout.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>

using namespace metrona;
using namespace std::chrono_literals;
namespace pa = platform::async;

namespace {

constexpr auto kTick = 10ms;

Duration secs(std::uint64_t n) { return Duration::from_secs(n); }
ActivitySpec<char> fixed(char id, std::uint64_t s) { return {FixedInterval{secs(s)}, id}; }

struct Engine {
    RunningMetrona<char> engine;
    pa::Receiver<Due<char>> due;
};

asio::awaitable<Engine> start(std::shared_ptr<FakeClock> clock, std::vector<ActivitySpec<char>> specs,
                              std::chrono::steady_clock::duration grace = ScheduleDriver::kShutdownGrace) {
    auto ex = co_await asio::this_coro::executor;
    Metrona<char> m = make_metrona<char>(ex, clock, 256, Duration::from(kTick));
    m.driver().set_shutdown_grace(grace);
    auto registered = co_await m.register_many(std::move(specs));
    EXPECT_TRUE(registered);
    auto [running, due] = std::move(m).run();
    co_return Engine{std::move(running), std::move(due)};
}

// The next due pair; fails the test rather than hang when none comes within two seconds.
asio::awaitable<Due<char>> next(pa::Receiver<Due<char>>& due) {
    auto got = co_await pa::timeout(2s, due.recv());
    if (!got || !*got) throw std::runtime_error("no delivery within 2 s");
    co_return std::move(**got);
}

// The activity as the engine holds it.
asio::awaitable<std::optional<Activity<char>>> find(RunningMetrona<char>& engine, char id) {
    for (auto& a : co_await engine.snapshot())
        if (a.id == id) co_return a;
    co_return std::nullopt;
}

// Waits (ticking along with the driver) until `ok` holds for the activity; false after 2 s.
// (g++ 12 cannot compile a string literal in a statement that also awaits: messages go apart.)
template <class Pred>
asio::awaitable<bool> until(RunningMetrona<char>& engine, char id, Pred ok) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (int i = 0; i < 400; ++i) {
        auto a = co_await find(engine, id);
        if (ok(a)) co_return true;
        timer.expires_after(5ms);
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return false;
}

struct DriverTest : ::testing::Test {
    pa::Runtime rt{2, 1};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

}  // namespace

TEST_F(DriverTest, DeliversAtTheFirstTickAfterTheTargetAndNeverEarlier) {
    rt.block_on([](std::shared_ptr<FakeClock> clock) -> asio::awaitable<void> {
        bool ok = false;
        // A one-shot whose date has passed is delivered by the first tick, which fires at once.
        std::vector<ActivitySpec<char>> specs{fixed('A', 60), {Scheduled{clock->now_utc() - 1s}, 'P'}};
        auto [engine, due] = co_await start(clock, std::move(specs));
        Due<char> past = co_await next(due);
        EXPECT_EQ(past.id, 'P');
        past.ack.send({});
        ok = co_await until(engine, 'P', [](auto& a) { return !a; });
        EXPECT_TRUE(ok) << "the one-shot removed";

        clock->advance(secs(59));
        ok = co_await until(engine, 'A', [](auto& a) { return a && a->elapsed >= secs(59); });
        EXPECT_TRUE(ok) << "59 s counted";
        auto a59 = co_await find(engine, 'A');
        EXPECT_EQ(a59->state, ActivityState::idle()) << "not claimed before 60 s";
        EXPECT_FALSE(due.try_recv());

        clock->advance(secs(1));
        Due<char> a = co_await next(due);
        EXPECT_EQ(a.id, 'A');
        auto a60 = co_await find(engine, 'A');
        EXPECT_EQ(a60->state, ActivityState::running());
    }(clock));
}

TEST_F(DriverTest, AnswersBecomeFinishAndADroppedAnswerMeansDone) {
    rt.block_on([](std::shared_ptr<FakeClock> clock) -> asio::awaitable<void> {
        bool ok = false;
        std::vector<ActivitySpec<char>> specs{fixed('A', 60), fixed('B', 60)};
        auto [engine, due] = co_await start(clock, std::move(specs));
        clock->advance(secs(60));
        // Both come due at the same tick, each by its own delivery; their order is not fixed.
        Due<char> first = co_await next(due);
        Due<char> second = co_await next(due);
        EXPECT_NE(first.id, second.id);
        Due<char>& a = first.id == 'A' ? first : second;
        Due<char>& b = first.id == 'A' ? second : first;

        a.ack.send({Duration::from_secs(30)});
        ok = co_await until(engine, 'A', [](auto& x) { return x->state == ActivityState::snoozed(secs(30)); });
        EXPECT_TRUE(ok) << "A snoozed";
        { auto dropped = std::move(b.ack); }
        ok = co_await until(engine, 'B', [](auto& x) { return x->state == ActivityState::idle() && x->last_run_at; });
        EXPECT_TRUE(ok) << "B done after its answer was dropped";

        // The snoozed one is due again after 30 s of counted time, whatever its schedule.
        clock->advance(secs(29));
        ok = co_await until(engine, 'A', [](auto& x) { return x->elapsed >= secs(29); });
        EXPECT_TRUE(ok) << "29 s counted";
        EXPECT_FALSE(due.try_recv());
        clock->advance(secs(1));
        Due<char> again = co_await next(due);
        EXPECT_EQ(again.id, 'A');
    }(clock));
}

TEST_F(DriverTest, AnOwnerThatNeverAnswersHoldsUpOnlyItsOwnActivity) {
    rt.block_on([](std::shared_ptr<FakeClock> clock) -> asio::awaitable<void> {
        std::vector<ActivitySpec<char>> specs{fixed('A', 10), fixed('B', 30)};
        auto [engine, due] = co_await start(clock, std::move(specs));
        clock->advance(secs(10));
        Due<char> held = co_await next(due);  // never answered
        EXPECT_EQ(held.id, 'A');
        for (int round = 0; round < 3; ++round) {
            clock->advance(secs(30));
            Due<char> b = co_await next(due);
            EXPECT_EQ(b.id, 'B');
            b.ack.send({});
            // The clock moves only once the answer is applied: a Finish handled after the move
            // would start B's count at the moved time.
            const bool idle = co_await until(engine, 'B', [](auto& x) { return x->state == ActivityState::idle(); });
            EXPECT_TRUE(idle);
        }
        auto a = co_await find(engine, 'A');
        EXPECT_EQ(a->state, ActivityState::running());
        EXPECT_EQ(a->elapsed, Duration());
    }(clock));
}

TEST_F(DriverTest, WithoutAnOwnerDueActivitiesFinishAsDone) {
    rt.block_on([](std::shared_ptr<FakeClock> clock) -> asio::awaitable<void> {
        bool ok = false;
        std::vector<ActivitySpec<char>> specs{fixed('A', 5), {Scheduled{clock->now_utc() + 5s}, 'P'}};
        auto [engine, due] = co_await start(clock, std::move(specs));
        { auto gone = std::move(due); }
        clock->advance(secs(5));
        ok = co_await until(engine, 'P', [](auto& a) { return !a; });
        EXPECT_TRUE(ok) << "the one-shot removed";
        ok = co_await until(engine, 'A', [](auto& a) { return a->last_run_at.has_value(); });
        EXPECT_TRUE(ok) << "A cycled unseen";
    }(clock));
}

TEST_F(DriverTest, CancellationWaitsForAnswersThenAbortsTheRest) {
    rt.block_on([](std::shared_ptr<FakeClock> clock) -> asio::awaitable<void> {
        bool ok = false;
        std::vector<ActivitySpec<char>> specs{fixed('A', 5), fixed('B', 5)};
        auto [engine, due] = co_await start(clock, std::move(specs), 300ms);
        clock->advance(secs(5));
        Due<char> one = co_await next(due);
        Due<char> two = co_await next(due);
        engine.driver().token().cancel();
        // Answered within the grace: finished normally.
        one.ack.send({});
        ok = co_await until(engine, one.id, [](auto& a) { return a->state == ActivityState::idle(); });
        EXPECT_TRUE(ok) << "answer applied";
        co_await engine.driver().task()->join();
        // Still waiting when the grace ran out: aborted, no Finish, still Running.
        EXPECT_FALSE(two.ack.send({})) << "the aborted delivery no longer listens";
        auto aborted = co_await find(engine, two.id);
        EXPECT_EQ(aborted->state, ActivityState::running());
        // With the driver and its deliveries gone the due channel ends.
        auto end = co_await due.recv();
        EXPECT_FALSE(end);
    }(clock));
}
