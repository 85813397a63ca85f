// The driver on the real run time. Most tests count time on a fake clock, so "60 s" passes when
// the test says so; the driver then looks only when nudged (its timers run on real time and its
// re-check is an hour away). The timer itself is tested on the system clock with short waits.

#include "metrona/fake_clock.hpp"
#include "metrona/metrona.hpp"

#include "platform/async/runtime.hpp"
#include "platform/async/timeout.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>

#include <map>

using namespace metrona;
using namespace std::chrono_literals;
namespace pa = platform::async;

namespace {

const Duration kHour = Duration::from_secs(3600);

Duration secs(std::uint64_t n) { return Duration::from_secs(n); }
ActivitySpec<char> fixed(char id, std::uint64_t s) { return {FixedInterval{secs(s)}, id}; }

struct Engine {
    RunningMetrona<char> engine;
    pa::Receiver<Due<char>> due;
};

asio::awaitable<Engine> start(SharedClock clock, std::vector<ActivitySpec<char>> specs, Duration recheck = kHour,
                              std::chrono::steady_clock::duration grace = ScheduleDriver::kShutdownGrace) {
    auto ex = co_await asio::this_coro::executor;
    Metrona<char> m = make_metrona<char>(ex, std::move(clock), 256, recheck);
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

asio::awaitable<void> pause(std::chrono::milliseconds d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
}

// True when nothing is delivered within `d`.
asio::awaitable<bool> quiet_for(pa::Receiver<Due<char>>& due, std::chrono::milliseconds d) {
    auto got = co_await pa::timeout(d, due.recv());
    co_return !got.has_value();
}

// The activity as the engine holds it.
asio::awaitable<std::optional<Activity<char>>> find(RunningMetrona<char>& engine, char id) {
    for (auto& a : co_await engine.snapshot())
        if (a.id == id) co_return a;
    co_return std::nullopt;
}

// Waits until `ok` holds for the activity; false after 2 s.
// (g++ 12 cannot compile a string literal in a statement that also awaits: messages go apart.)
template <class Pred>
asio::awaitable<bool> until(RunningMetrona<char>& engine, char id, Pred ok) {
    for (int i = 0; i < 400; ++i) {
        auto a = co_await find(engine, id);
        if (ok(a)) co_return true;
        co_await pause(5ms);
    }
    co_return false;
}

struct DriverTest : ::testing::Test {
    pa::Runtime rt{2, 1};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

}  // namespace

TEST_F(DriverTest, LooksAtOnceThenOnlyWhenNudgedOrDue) {
    rt.block_on([](std::shared_ptr<FakeClock> clock) -> asio::awaitable<void> {
        bool ok = false;
        // A one-shot whose date has passed is delivered by the first look, at once.
        std::vector<ActivitySpec<char>> specs{fixed('A', 60), {Scheduled{clock->now_utc() - 1s}, 'P'}};
        auto [engine, due] = co_await start(clock, std::move(specs));
        Due<char> past = co_await next(due);
        EXPECT_EQ(past.id, 'P');  // held unanswered: no answer nudges the driver
        // The first look ends with its notice of the due times.
        auto times = engine.due_times();
        if (times.borrow_and_update().empty()) {
            auto noticed = co_await pa::timeout(2s, times.changed());
            EXPECT_TRUE(noticed);
        }

        // Time passes on the fake clock only: no timer sees it, and nothing polls.
        clock->advance(secs(60));
        ok = co_await quiet_for(due, 150ms);
        EXPECT_TRUE(ok) << "nothing looks at the engine between its due times";
        auto a60 = co_await find(engine, 'A');
        EXPECT_EQ(a60->elapsed, secs(60)) << "a snapshot counts the time up to now";
        EXPECT_EQ(a60->state, ActivityState::idle());

        // Looked at before the target: not delivered.
        auto reset = co_await engine.reset(fixed('A', 61));
        EXPECT_TRUE(reset);
        co_await find(engine, 'A');  // the reset is only queued: a later answer comes after it
        clock->advance(secs(60));
        engine.nudge();
        ok = co_await quiet_for(due, 100ms);
        EXPECT_TRUE(ok) << "not claimed before 61 s";
        clock->advance(secs(1));
        engine.nudge();
        Due<char> a = co_await next(due);
        EXPECT_EQ(a.id, 'A');
        auto running = co_await find(engine, 'A');
        EXPECT_EQ(running->state, ActivityState::running());
    }(clock));
}

TEST_F(DriverTest, AnswersBecomeFinishAndADroppedAnswerMeansDone) {
    rt.block_on([](std::shared_ptr<FakeClock> clock) -> asio::awaitable<void> {
        bool ok = false;
        std::vector<ActivitySpec<char>> specs{fixed('A', 60), fixed('B', 60)};
        auto [engine, due] = co_await start(clock, std::move(specs));
        clock->advance(secs(60));
        engine.nudge();
        // Both come due at the same look, each by its own delivery; their order is not fixed.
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
        engine.nudge();
        ok = co_await quiet_for(due, 100ms);
        EXPECT_TRUE(ok) << "not before 30 s";
        clock->advance(secs(1));
        engine.nudge();
        Due<char> again = co_await next(due);
        EXPECT_EQ(again.id, 'A');
    }(clock));
}

TEST_F(DriverTest, AnOwnerThatNeverAnswersHoldsUpOnlyItsOwnActivity) {
    rt.block_on([](std::shared_ptr<FakeClock> clock) -> asio::awaitable<void> {
        std::vector<ActivitySpec<char>> specs{fixed('A', 10), fixed('B', 30)};
        auto [engine, due] = co_await start(clock, std::move(specs));
        clock->advance(secs(10));
        engine.nudge();
        Due<char> held = co_await next(due);  // never answered
        EXPECT_EQ(held.id, 'A');
        for (int round = 0; round < 3; ++round) {
            clock->advance(secs(30));
            engine.nudge();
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
        engine.nudge();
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
        auto [engine, due] = co_await start(clock, std::move(specs), kHour, 300ms);
        clock->advance(secs(5));
        engine.nudge();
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

// On the system clock: the driver's one timer is armed for the earliest due time, counted or
// dated, and an answer's delay arms it again; the hour-long re-check never comes into it. Counted
// time is measured on the monotonic clock and a date on the wall clock, as the engine takes them:
// the wall clock is set and corrected while the monotonic one is not, so the two drift apart.
TEST_F(DriverTest, SleepsUntilTheEarliestDueTime) {
    rt.block_on([]() -> asio::awaitable<void> {
        auto system = std::make_shared<SystemClock>();
        const auto began = system->now();
        const auto since = [&] { return system->now() - began; };
        const auto date = system->now_utc() + 300ms;
        std::vector<ActivitySpec<char>> specs{{FixedInterval{Duration::from_millis(150)}, 'A'}, {Scheduled{date}, 'D'}};
        auto [engine, due] = co_await start(system, std::move(specs));
        Due<char> a = co_await next(due);
        const auto a_at = since();
        EXPECT_EQ(a.id, 'A');
        EXPECT_GE(a_at, 150ms);
        a.ack.send({Duration::from_millis(400)});
        Due<char> d = co_await next(due);
        EXPECT_EQ(d.id, 'D');
        EXPECT_GE(system->now_utc(), date) << "a date is due when the wall clock reaches it";
        d.ack.send({});
        Due<char> again = co_await next(due);
        EXPECT_EQ(again.id, 'A');
        EXPECT_GE(since() - a_at, 400ms) << "due again 400 ms after its answer";
    }());
}

// Dates are waited for on the monotonic clock, which stands still while the machine sleeps: the
// re-check finds a date that passed meanwhile, while counted time stays where it was.
TEST_F(DriverTest, TheRecheckCatchesADatePassedInSleep) {
    rt.block_on([](std::shared_ptr<FakeClock> clock) -> asio::awaitable<void> {
        std::vector<ActivitySpec<char>> specs{fixed('S', 60), {Scheduled{clock->now_utc() + 3600s}, 'D'}};
        auto [engine, due] = co_await start(clock, std::move(specs), Duration::from_millis(30));
        clock->advance_utc(secs(3600));
        Due<char> d = co_await next(due);  // no nudge: the re-check
        EXPECT_EQ(d.id, 'D');
        auto s = co_await find(engine, 'S');
        EXPECT_EQ(s->elapsed, Duration()) << "sleep counts no time";
    }(clock));
}

// The owner is told when each activity comes due, whenever that moves: at the start, after a
// reset, while one runs, after its answer.
TEST_F(DriverTest, TellsTheOwnerWhenEachActivityComesDue) {
    rt.block_on([](std::shared_ptr<FakeClock> clock) -> asio::awaitable<void> {
        const Instant t0 = clock->now();
        std::vector<ActivitySpec<char>> specs{fixed('A', 60), fixed('B', 120)};
        auto [engine, due] = co_await start(clock, std::move(specs));
        auto times = engine.due_times();
        // Waits for the next notice and returns it as a map.
        const auto notice = [&times]() -> asio::awaitable<std::map<char, Instant>> {
            auto changed = co_await pa::timeout(2s, times.changed());
            if (!changed) throw std::runtime_error("no notice within 2 s");
            std::map<char, Instant> out;
            for (const auto& d : times.borrow_and_update()) out[d.id] = d.at;
            co_return out;
        };
        std::map<char, Instant> seen;
        for (const auto& d : times.borrow_and_update()) seen[d.id] = d.at;
        if (seen.empty()) seen = co_await notice();
        EXPECT_EQ(seen, (std::map<char, Instant>{{'A', t0 + 60s}, {'B', t0 + 120s}}));

        clock->advance(secs(30));
        auto reset = co_await engine.reset(fixed('B', 10));
        EXPECT_TRUE(reset);
        seen = co_await notice();
        EXPECT_EQ(seen, (std::map<char, Instant>{{'A', t0 + 60s}, {'B', t0 + 40s}}));

        clock->advance(secs(10));
        engine.nudge();
        Due<char> b = co_await next(due);
        EXPECT_EQ(b.id, 'B');
        seen = co_await notice();
        EXPECT_EQ(seen, (std::map<char, Instant>{{'A', t0 + 60s}})) << "a running activity has no due time";
        b.ack.send({Duration::from_secs(5)});
        seen = co_await notice();
        EXPECT_EQ(seen, (std::map<char, Instant>{{'A', t0 + 60s}, {'B', t0 + 45s}}));
    }(clock));
}

// An activity due again at once after every answer cannot keep the driver busy: it looks at
// most once per minimum gap.
TEST_F(DriverTest, AZeroIntervalAnsweredAtOnceDoesNotSpin) {
    rt.block_on([](std::shared_ptr<FakeClock> clock) -> asio::awaitable<void> {
        std::vector<ActivitySpec<char>> specs{fixed('Z', 0)};
        auto [engine, due] = co_await start(clock, std::move(specs));
        const auto began = std::chrono::steady_clock::now();
        int deliveries = 0;
        while (std::chrono::steady_clock::now() - began < 200ms) {
            auto got = co_await pa::timeout(50ms, due.recv());
            if (!got || !*got) continue;
            ++deliveries;
            (*got)->ack.send({});
        }
        EXPECT_GE(deliveries, 2);
        EXPECT_LE(deliveries, 200 / ScheduleDriver::kMinimumGap.count() + 2);
    }(clock));
}
