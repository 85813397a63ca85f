/*
 * Tests the scheduler actor, first by calling it directly and then as a task behind its channel.
 * The direct tests move a fake clock by hand and read the result from snapshots, so no real time
 * has to pass. A table of command sequences covers the state changes; separate tests cover list
 * registration, claiming, the two clocks and the computed due times. The last two run the actor on
 * a real runtime and check the order of commands, the answers after a stop, and the stop when the
 * last handle goes.
 */
#include "metrona/fake_clock.hpp"
#include "metrona/metrona.hpp"

#include "platform/async/runtime.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace metrona;
using namespace std::chrono_literals;

namespace {

using Actor = SchedulerActor<char>;

Duration secs(std::uint64_t n) { return Duration::from_secs(n); }
ActivitySpec<char> fixed(char id, std::uint64_t s) { return {FixedInterval{secs(s)}, id}; }

// One actor with the clock it reads. The member order matters: the actor and t0 are both
// initialised from clock, so clock must come first. t0 is the wall-clock start from which the
// tests measure their dates.
struct World {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Actor actor{clock};
    UtcTime t0 = clock->now_utc();

    // Moves both clocks on and ticks, as the driver does when it looks.
    void pass(std::uint64_t s) {
        clock->advance(secs(s));
        actor.tick();
    }
    std::optional<Activity<char>> find(char id) {
        // Taking a snapshot also counts the time up to now, so a lookup brings elapsed up to date
        // even when no tick came before it. The match is returned as a copy, which stays valid
        // after the snapshot is gone.
        for (auto& a : actor.snapshot())
            if (a.id == id) return a;
        return std::nullopt;
    }
};

using Step = std::function<void(World&)>;

// The record a table row should end with. Times are given as offsets from the start, so a row can
// be checked by adding up its own waits.
struct Expect {
    ActivityState state;
    ActivationTarget target;
    Duration elapsed;
    // Seconds after the start of the world; none when no run was acknowledged.
    std::optional<std::uint64_t> last_run_after;
    // Seconds after the start at which the record was (re)registered.
    std::uint64_t created_after = 0;
};

}  // namespace

// State x command -> state, target, counted time and last run, for activity 'A'.
TEST(MetronaActor, TransitionsFollowTheTable) {
    // The step holds its own copy of the spec, because it runs long after this factory has
    // returned. A failed ASSERT inside leaves only this step; the steps after it still run.
    const auto reg = [](ActivitySpec<char> s) { return Step([s](World& w) { ASSERT_TRUE(w.actor.register_one(s)); }); };
    const auto reset = [](ActivitySpec<char> s) { return Step([s](World& w) { w.actor.reset(s); }); };
    const auto pass = [](std::uint64_t s) { return Step([s](World& w) { w.pass(s); }); };
    // Time passing with no tick, as between two looks of the driver.
    const auto wait = [](std::uint64_t s) { return Step([s](World& w) { w.clock->advance(secs(s)); }); };
    // The claimed ids are dropped here; the rows see a claim through the Running state and the
    // reset count.
    const auto claim = Step([](World& w) { w.actor.claim_due(); });
    // No delay means the run is done, while a delay asks for a snooze. The outer optional is
    // turned into one of Duration, so that finish(0) would still be a delay and not the same as
    // finish({}).
    const auto finish = [](std::optional<std::uint64_t> delay) {
        return Step(
            [delay](World& w) { w.actor.finish('A', AckMessage{delay ? std::optional(secs(*delay)) : std::nullopt}); });
    };
    const auto enable = [](bool on) { return Step([on](World& w) { w.actor.set_enabled('A', on); }); };
    const auto trigger = Step([](World& w) { w.actor.trigger('A'); });
    const Duration zero;

    // Each row runs its steps in order on activity 'A'. For example, register, pass 60, claim,
    // wait 300, finish, wait 10 ends with the last run at 60 + 300 = 360 and only the final 10 s
    // counted. A reset starts a new record: when it comes at 60 and the finish 10 s later,
    // created_after is 60 and the last run 70. UtcTime{} is the epoch, used as a date that has
    // already been reached when the clock starts.
    const struct {
        std::string_view name;
        std::vector<Step> steps;
        std::optional<Expect> expect;  // none: no longer in the engine
    } cases[] = {
        {"register: Idle, target from the schedule, nothing counted",
         {reg(fixed('A', 60))},
         Expect{ActivityState::idle(), Secs{secs(60)}, zero, {}}},
        {"tick while Idle counts the clock's difference",
         {reg(fixed('A', 60)), pass(7), pass(3)},
         Expect{ActivityState::idle(), Secs{secs(60)}, secs(10), {}}},
        {"claim before the target: stays Idle",
         {reg(fixed('A', 60)), pass(59), claim},
         Expect{ActivityState::idle(), Secs{secs(60)}, secs(59), {}}},
        {"claim at the target: Running, counted time zero",
         {reg(fixed('A', 60)), pass(60), claim},
         Expect{ActivityState::running(), Secs{secs(60)}, zero, {}}},
        {"tick while Running counts nothing",
         {reg(fixed('A', 60)), pass(60), claim, pass(30), pass(30)},
         Expect{ActivityState::running(), Secs{secs(60)}, zero, {}}},
        {"finish without delay: Idle, next interval, last run now",
         {reg(fixed('A', 60)), pass(60), claim, pass(5), finish({})},
         Expect{ActivityState::idle(), Secs{secs(60)}, zero, 65}},
        {"finish with a delay: Snoozed, target the delay",
         {reg(fixed('A', 60)), pass(60), claim, finish(90)},
         Expect{ActivityState::snoozed(secs(90)), Secs{secs(90)}, zero, 60}},
        {"Snoozed counts time",
         {reg(fixed('A', 60)), pass(60), claim, finish(90), pass(20)},
         Expect{ActivityState::snoozed(secs(90)), Secs{secs(90)}, secs(20), 60}},
        {"reset of a Running activity: a fresh Idle record",
         {reg(fixed('A', 60)), pass(60), claim, pass(10), reset(fixed('A', 120))},
         Expect{ActivityState::idle(), Secs{secs(120)}, zero, {}, 70}},
        {"finish after reset applies to the fresh record",
         {reg(fixed('A', 60)), pass(60), claim, reset(fixed('A', 120)), pass(10), finish({})},
         Expect{ActivityState::idle(), Secs{secs(120)}, zero, 70, 60}},
        {"disable holds the state and stops counting",
         {reg(fixed('A', 60)), pass(10), enable(false), pass(100), claim},
         Expect{ActivityState::disabled(ActivityState::idle()), Secs{secs(60)}, secs(10), {}}},
        {"disabling twice does not nest",
         {reg(fixed('A', 60)), enable(false), enable(false)},
         Expect{ActivityState::disabled(ActivityState::idle()), Secs{secs(60)}, zero, {}}},
        {"enable gives the held state back",
         {reg(fixed('A', 60)), pass(60), claim, finish(30), enable(false), enable(true)},
         Expect{ActivityState::snoozed(secs(30)), Secs{secs(30)}, zero, 60}},
        {"finish on Disabled: Idle, no longer disabled",
         {reg(fixed('A', 60)), enable(false), pass(5), finish({})},
         Expect{ActivityState::idle(), Secs{secs(60)}, zero, 5}},
        {"trigger a Secs target: zero, state untouched",
         {reg(fixed('A', 60)), pass(5), trigger},
         Expect{ActivityState::idle(), Secs{zero}, secs(5), {}}},
        {"trigger then claim: due at once",
         {reg(fixed('A', 60)), trigger, claim},
         Expect{ActivityState::running(), Secs{zero}, zero, {}}},
        {"a one-shot finished without delay is removed",
         {reg({Scheduled{UtcTime{}}, 'A'}), claim, finish({})},
         std::nullopt},
        {"a one-shot finished with a delay is Snoozed on a Secs target",
         {reg({Scheduled{UtcTime{}}, 'A'}), claim, pass(1), finish(60)},
         Expect{ActivityState::snoozed(secs(60)), Secs{secs(60)}, zero, 1}},
        {"... and removed when finished again without delay",
         {reg({Scheduled{UtcTime{}}, 'A'}), claim, finish(60), pass(60), claim, finish({})},
         std::nullopt},
        {"a disabled one-shot whose date passed is removed at the tick",
         {reg({Scheduled{UtcTime{}}, 'A'}), enable(false), pass(1)},
         std::nullopt},
        {"a zero interval is due at every claim",
         {reg(fixed('A', 0)), claim, finish({}), claim},
         Expect{ActivityState::running(), Secs{zero}, zero, 0}},
        // Ticks may be far apart: every change of state counts the time up to its moment first.
        {"a snapshot counts the time since the last tick",
         {reg(fixed('A', 60)), wait(25)},
         Expect{ActivityState::idle(), Secs{secs(60)}, secs(25), {}}},
        {"a claim counts the time since the last tick",
         {reg(fixed('A', 60)), wait(60), claim},
         Expect{ActivityState::running(), Secs{secs(60)}, zero, {}}},
        {"time spent Running never counts after the answer, however late the next tick",
         {reg(fixed('A', 60)), pass(60), claim, wait(300), finish({}), wait(10)},
         Expect{ActivityState::idle(), Secs{secs(60)}, secs(10), 360}},
        {"disabling counts the time before it, and none while disabled",
         {reg(fixed('A', 60)), wait(10), enable(false), wait(100), enable(true), wait(5)},
         Expect{ActivityState::idle(), Secs{secs(60)}, secs(15), {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each row, so neither clock nor records carry over.
        World w;
        for (const auto& step : c.steps) step(w);
        const auto a = w.find('A');
        // Checks presence before anything is dereferenced. A mismatch ends the whole test, so the
        // rows after it do not run.
        ASSERT_EQ(a.has_value(), c.expect.has_value());
        // Both absent is what a removal row wants, and leaves no fields to compare.
        if (!a) continue;
        // The text is compared as well as the value, so that a failure shows a readable state.
        EXPECT_EQ(debug_text(a->state), debug_text(c.expect->state));
        EXPECT_EQ(a->state, c.expect->state);
        EXPECT_EQ(debug_text(a->activation_target), debug_text(c.expect->target));
        EXPECT_EQ(a->elapsed, c.expect->elapsed);
        EXPECT_EQ(a->last_run_at, c.expect->last_run_after
                                      ? std::optional(w.t0 + std::chrono::seconds(*c.expect->last_run_after))
                                      : std::nullopt);
        // Every row checks this, so a command that wrongly replaced the record at a later time
        // would show up here.
        EXPECT_EQ(a->created_at, w.t0 + std::chrono::seconds(c.expect->created_after));
    }
}

// Specs are taken in order and those before the clash are kept: A and B are stored, the second A
// stops the call, and C is not reached. Nothing is rolled back.
TEST(MetronaActor, RegisterManyStopsAtTheFirstIdAlreadyHeld) {
    World w;
    EXPECT_EQ(w.actor.register_many({fixed('A', 60), fixed('B', 60), fixed('A', 30), fixed('C', 60)}),
              std::unexpected(SchedulerError::ActivityAlreadyRegistered));
    EXPECT_EQ(w.actor.snapshot().size(), 2u);
    EXPECT_EQ(std::get<Secs>(w.find('A')->activation_target).duration, secs(60)) << "the first A stays";
    EXPECT_FALSE(w.find('C'));

    // A held id is left as it was: its counted time and state do not change.
    w.pass(10);
    EXPECT_FALSE(w.actor.register_many({fixed('B', 5)}));
    // B has counted 10 s, more than the refused interval of 5 s; had the new spec replaced the
    // record, the count would have started again.
    EXPECT_EQ(w.find('B')->elapsed, secs(10));
    EXPECT_TRUE(w.actor.register_many({}));
}

TEST(MetronaActor, ClaimsOnceAndOnlyWhenTheTargetIsReached) {
    World w;
    ASSERT_TRUE(w.actor.register_one(fixed('A', 1800)));
    std::uint64_t claimed_at = 0;
    // Steps one second at a time to find the exact second of the claim. The bound of 1805 ends the
    // loop if no claim comes, leaving claimed_at at 0 for the check below to fail.
    for (std::uint64_t s = 1; s <= 1805 && claimed_at == 0; ++s) {
        w.pass(1);
        if (!w.actor.claim_due().empty()) claimed_at = s;
    }
    EXPECT_EQ(claimed_at, 1800u);
    EXPECT_TRUE(w.actor.claim_due().empty()) << "a Running activity is not claimed again";
}

TEST(MetronaActor, DatesFollowTheWallClockAndIntervalsTheMonotonicOne) {
    World w;
    ASSERT_TRUE(w.actor.register_one({Scheduled{w.t0 + 30s}, 'D'}));
    ASSERT_TRUE(w.actor.register_one(fixed('S', 30)));
    // The machine sleeps: the wall clock moves, the monotonic clock does not.
    w.clock->advance_utc(secs(29));
    w.actor.tick();
    // The date is still one second away, and S has counted nothing because the monotonic clock has
    // not moved.
    EXPECT_TRUE(w.actor.claim_due().empty());
    w.clock->advance_utc(secs(1));  // exactly the date: reached
    w.actor.tick();
    // S has the same 30 s to wait but is not in the list, since only the wall clock has covered
    // them.
    EXPECT_EQ(w.actor.claim_due(), std::vector<char>{'D'});
    EXPECT_EQ(w.find('S')->elapsed, Duration());

    // A random interval draws again on every run; its registration time stays.
    ASSERT_TRUE(w.actor.register_one({RandomInterval{secs(600), secs(601)}, 'R'}));
    const UtcTime created = w.find('R')->created_at;
    // Sets the target to zero, so R can be claimed without waiting ten minutes. It also makes the
    // later check meaningful: a period of at least 600 s can only come from a new draw.
    w.actor.trigger('R');
    ASSERT_EQ(w.actor.claim_due(), std::vector<char>{'R'});
    w.clock->advance(secs(3));
    w.actor.finish('R', {});
    const auto r = w.find('R');
    const Duration period = std::get<Secs>(r->activation_target).duration;
    EXPECT_GE(period, secs(600));
    EXPECT_LT(period, secs(601));
    EXPECT_EQ(r->created_at, created);
    // The clock has not moved since the finish, so the two readings must be equal.
    EXPECT_EQ(r->last_run_at, w.clock->now_utc());
}

// When each activity that counts time comes due: counted targets on the monotonic clock from
// the last reading, dates at their wall-clock distance; a moment already past is now.
TEST(MetronaActor, DueTimesFollowTheTargetsOfWhatCountsTime) {
    World w;
    const Instant start = w.clock->now();
    ASSERT_TRUE(w.actor.register_many(
        {fixed('A', 60), fixed('B', 30), {Scheduled{w.t0 + 3600s}, 'D'}, {Scheduled{w.t0 - 5s}, 'P'}, fixed('X', 10)}));
    // X would be due after 10 s, but a disabled activity counts no time and must be missing from
    // the due times below.
    w.actor.set_enabled('X', false);
    w.pass(20);
    // After 20 s only P, whose date lay 5 s before the start, is due: A has 20 of 60 s and B 20 of
    // 30 s.
    ASSERT_EQ(w.actor.claim_due(), std::vector<char>{'P'});  // Running: not listed
    // B is still Idle here; a finish is applied without a claim before it.
    w.actor.finish('B', AckMessage{secs(45)});               // Snoozed 45 s from now
    w.clock->advance(secs(7));                               // no tick: nothing moves

    auto upcoming = w.actor.due_times();
    // Now is the clock's present reading, 20 + 7, although the last tick was at 20.
    EXPECT_EQ(upcoming.now, start + 27s);
    std::map<char, Instant> at;
    for (const auto& d : upcoming.due) {
        at[d.id] = d.at;
        EXPECT_EQ(d.dated, d.id == 'D') << d.id;
    }
    // A was read at 20 with 40 s to go, which gives 60; B was snoozed at 20 for 45 s, which gives
    // 65. The 7 s without a tick shift neither. Comparing the whole map also proves that P, which
    // is running, and X, which is disabled, are left out.
    EXPECT_EQ(at, (std::map<char, Instant>{{'A', start + 60s}, {'B', start + 65s}, {'D', start + 3600s}}));

    // The machine sleeps an hour: the date is due now, the counted targets stay where they were.
    w.clock->advance_utc(secs(3600));
    // Overwrites the entries of the ids listed now, so the checks below read fresh values as long
    // as those ids are still reported.
    for (const auto& d : w.actor.due_times().due) at[d.id] = d.at;
    // The wall clock now stands 3627 s after the start, 27 s past the date. The due time is held
    // at the present moment and does not go back before it.
    EXPECT_EQ(at['D'], start + 27s);
    EXPECT_EQ(at['A'], start + 60s);

    // A target beyond what the clock can hold stops at its end.
    w.actor.reset({FixedInterval{Duration(UINT64_MAX, 0)}, 'A'});
    for (const auto& d : w.actor.due_times().due) at[d.id] = d.at;
    // The interval is the largest number of whole seconds a Duration takes, far more nanoseconds
    // than the clock can represent, so the sum must saturate and not wrap into the past.
    EXPECT_EQ(at['A'], Instant::max());
}

// The actor task: commands over the channel in the order sent; after it stopped, answers are
// empty and fire-and-forget commands still "succeed".
TEST(MetronaActor, TheTaskAnswersInOrderAndFallsBackWhenStopped) {
    platform::async::Runtime rt(2, 1);
    auto clock = std::make_shared<FakeClock>();
    // The runtime and the clock come in as parameters, which the coroutine keeps in its own frame;
    // captures would live only in the lambda object.
    rt.block_on([](platform::async::Runtime& rt, std::shared_ptr<FakeClock> clock) -> asio::awaitable<void> {
        Metrona<char> engine = make_metrona<char>(rt.executor(), clock, 256, Duration::from_secs(1));
        // (g++ 12 cannot compile an await inside a test macro, nor a braced list in an awaiting
        // statement: lists and results are taken apart.)
        std::vector<ActivitySpec<char>> invalid_specs{fixed('A', 60), {RandomInterval{secs(5), secs(5)}, 'B'}};
        auto invalid = co_await engine.register_many(std::move(invalid_specs));
        // The bounds are equal, so the range is empty and validation fails.
        EXPECT_EQ(invalid, std::unexpected(MetronaError(ActivitySpecError::IntervalRangeOverflow)));
        auto none = co_await engine.snapshot();
        // A stands before the faulty spec and would have been stored if the list had been
        // registered piece by piece.
        EXPECT_TRUE(none.empty()) << "an invalid spec refuses the whole list";
        std::vector<ActivitySpec<char>> repeated_specs{fixed('A', 60), fixed('A', 60)};
        auto twice = co_await engine.register_many(std::move(repeated_specs));
        // A repeated id is found by the actor, not by validation, so the first A is already stored
        // when this error comes back.
        EXPECT_EQ(twice, std::unexpected(MetronaError(SchedulerError::ActivityAlreadyRegistered)));
        std::vector<ActivitySpec<char>> reset_specs{fixed('A', 1), {RandomInterval{secs(9), secs(1)}, 'B'}};
        auto invalid_reset = co_await engine.reset_many(std::move(reset_specs));
        // The lower bound is above the upper one, so the list is refused like the one with equal
        // bounds.
        EXPECT_FALSE(invalid_reset);
        // A reset is only queued, but a later command from the same task runs after it.
        auto reset = co_await engine.reset(fixed('A', 0));
        EXPECT_TRUE(reset);
        auto claimed = co_await engine.scheduler().claim_due();
        // The zero interval makes A due without any movement of the clock. With the 60 s from its
        // first registration it would not be listed, so this also proves that the reset ran before
        // the claim.
        EXPECT_EQ(claimed, std::vector<char>{'A'});

        Scheduler<char>& s = engine.scheduler();
        s.token().cancel();
        // Cancelling only asks the actor to stop. Without waiting for its task, the commands below
        // could still reach it and get real answers.
        co_await s.actor_task()->join();
        claimed = co_await s.claim_due();
        EXPECT_TRUE(claimed.empty());
        none = co_await s.snapshot();
        EXPECT_TRUE(none.empty());
        reset = co_await engine.reset(fixed('A', 1));
        // A reset has no answer to wait for, so its success does not mean that anything was
        // applied.
        EXPECT_TRUE(reset);
        std::vector<ActivitySpec<char>> late_specs{fixed('Z', 1)};
        auto late = co_await s.register_many(std::move(late_specs));
        // Registration does report an outcome, so here the stop is visible to the caller. The call
        // goes to the scheduler directly, hence the plain SchedulerError without the MetronaError
        // around it.
        EXPECT_EQ(late, std::unexpected(SchedulerError::ActorStopped));
    }(rt, clock));
}

// The scheduler handle lives only inside the coroutine and is gone when that returns, while the
// task handle is carried out to watch the actor. No token is cancelled, so losing the last handle
// must be what ends the task.
TEST(MetronaActor, StopsWhenEveryHandleIsGone) {
    platform::async::Runtime rt(1, 1);
    TaskHandle actor = rt.block_on([](platform::async::Runtime& rt) -> asio::awaitable<TaskHandle> {
        auto s = spawn_scheduler<char>(rt.executor(), 4, std::make_shared<FakeClock>());
        co_await s.reset(fixed('A', 1));
        // Copied out before s is destroyed. Holding the task handle must not keep the actor alive,
        // or the join below would not return.
        co_return *s.actor_task();
    }(rt));
    rt.block_on(actor.join());
    EXPECT_TRUE(actor.finished());
}
