// The reminder scheduler over a real engine on the real run time, with a fake clock (monotonic
// time, UTC and the local hour move when the test says so) and a host that records what reaches
// the presentation and the tray.

#include "metrona/fake_clock.hpp"
#include "platform/async/runtime.hpp"
#include "platform/json/json.hpp"
#include "platform/json/reflect.hpp"
#include "scheduler/metrona_scheduler.hpp"

#include "zeduv_test/log_capture.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <iterator>
#include <thread>

using namespace zeduv_lib::scheduler;
using namespace std::chrono_literals;
using metrona::Duration;
using zeduv_lib::settings::Settings;
namespace ds = zeduv_data::settings;
namespace pa = platform::async;
namespace asio = boost::asio;

namespace {

// The local hour is `hour` now; a time zone of whole hours, so it moves on when the UTC hour does.
class FakeLocalClock : public metrona::BasicFakeClock<LocalClock> {
public:
    unsigned local_hour_at(metrona::UtcTime t) const override {
        using std::chrono::floor;
        using std::chrono::hours;
        // Counts the hour boundaries between now and `t`, not the time passed. With now at 09:30
        // UTC and `hour` 16, a `t` of 09:59 gives 0 and stays at 16, while 10:00 gives 1 and so
        // 17.
        const auto later = (floor<hours>(t) - floor<hours>(now_utc())).count();
        // Wraps around midnight: at `hour` 23, one boundary later is 24, which becomes 0. Adding
        // 24 before the second remainder brings a negative one, from a `t` in the past, back into
        // range.
        return static_cast<unsigned>(((hour.load() + later) % 24 + 24) % 24);
    }
    // Atomic, because a test sets it while the scheduler may be reading it on a thread of the run
    // time. It does not follow the fake UTC time by itself; moving the clock leaves it where the
    // test put it.
    std::atomic<unsigned> hour{10};
};

// The run time, the settings, the tray and the presentation, recording what reaches the last two.
class FakeHost : public SchedulerHost, public Presentation {
public:
    explicit FakeHost(asio::any_io_executor ex) : ex_(std::move(ex)) {}
    Settings settings() override {
        std::lock_guard lock(mutex_);
        // Hands out a copy made under the lock, so a reader keeps consistent settings while a test
        // stores new ones.
        return settings_;
    }
    asio::any_io_executor executor() override { return ex_; }
    void present(Reminder r, std::optional<zeduv_lib::notifications::Notification> card, ReminderMode mode) override {
        std::lock_guard lock(mutex_);
        // A card is written out in full as JSON, while of the mode just the kind is kept: the text
        // of an offer does not show in these records.
        calls_.push_back(fmt::format("present {} card={} mode={}", r,
                                     card ? platform::json::to_text(*card) : std::string("none"),
                                     std::holds_alternative<std::monostate>(mode) ? "Immediate" : "Offer"));
    }
    // Not recorded, so the expectations on `calls` say nothing about hiding.
    void hide(Reminder) override {}
    void warm(Reminder r) override {
        std::lock_guard lock(mutex_);
        // Kept apart from `calls_`, because warming happens on its own schedule and would
        // otherwise turn up between the calls that tests compare exactly.
        warms_.push_back(fmt::format("{}", r));
    }
    void set_tray_paused(bool paused) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(fmt::format("tray paused={}", paused));
    }
    void set(Settings s) {
        std::lock_guard lock(mutex_);
        // Only stores them. The scheduler is not told; a test that wants new intervals to take
        // effect has to call `reschedule_now` afterwards.
        settings_ = std::move(s);
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        // Hands the list over and leaves it empty, so each comparison sees what came since the
        // previous one. A test also calls it just to throw away the calls of its own setup.
        return std::exchange(calls_, {});
    }
    // The reminders warmed since the last call.
    std::vector<std::string> warms() {
        std::lock_guard lock(mutex_);
        // Emptying matters when this is polled: a condition that compares the result takes the
        // warmings with it, so after it has held once the next call starts from nothing.
        return std::exchange(warms_, {});
    }

private:
    asio::any_io_executor ex_;
    std::mutex mutex_;
    Settings settings_;
    std::vector<std::string> calls_;
    std::vector<std::string> warms_;
};

// Onboarding done, micro reminders on, every hour admitted: no gate holds anything back.
Settings clear_settings() {
    Settings s;
    s.completed_onboarding = true;
    return s;
}

// The scheduler's log lines since the capture began, without the level and target.
std::vector<std::string> scheduler_lines(const zeduv_test::LogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& line : capture.lines()) {
        const std::string prefix = "INFO zeduv_lib::scheduler ";
        const std::string warn = "WARN zeduv_lib::scheduler ";
        if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
        if (line.starts_with(warn)) out.push_back("WARN " + line.substr(warn.size()));
    }
    return out;
}

// What the scheduler needs in order to run, new for each test. The host is built from the executor
// of the run time, so it has to be declared after it.
struct SchedulerTest : ::testing::Test {
    SchedulerTest() { zeduv_test::log_file(); }
    pa::Runtime rt{2, 1};
    std::shared_ptr<FakeLocalClock> clock = std::make_shared<FakeLocalClock>();
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(rt.executor());

    // Starts a scheduler. Time moves only on the fake clock, which no timer sees: with the default
    // re-check the engine and the warm-up look once at the start, and then when a test asks them
    // to (`recheck`) or a command moves a due time.
    MetronaScheduler start(Settings s, Duration recheck = Duration::from_secs(3600)) {
        // Stored in the host before starting, so that the settings handed to `start` and those the
        // scheduler later asks the host for are the same.
        host->set(s);
        // (Waiting on the run time needs a default-constructible answer: an optional around it.)
        auto started = rt.block_on(
            [](std::shared_ptr<FakeHost> host, std::shared_ptr<FakeLocalClock> clock, Settings s, Duration recheck)
                -> asio::awaitable<std::optional<std::expected<MetronaScheduler, metrona::MetronaError>>> {
                // The host is passed twice, once for each of the two interfaces it implements. The
                // coroutine takes what it needs as parameters by value, which live in its own
                // frame; captures would belong to the lambda object instead.
                co_return co_await MetronaScheduler::start(host, host, clock, std::move(s), recheck);
            }(host, clock, std::move(s), recheck));
        // There are two layers: the optional around the answer and the expected inside it. A
        // failed start throws here with the engine's text, which fails the test before the missing
        // scheduler is dereferenced.
        if (!*started) throw std::runtime_error(started->error().debug_text());
        return **started;
    }
    // Hands `ritual` to the scheduler as the engine would and returns what it answered: "done",
    // "again after 60s", or "none" (the answer is kept for later, as for a shown reminder).
    std::string deliver(MetronaScheduler& s, Ritual ritual) {
        // A new one-shot channel for each delivery: the scheduler gets the sending end, as it
        // would from the engine, and the test keeps the receiving end.
        auto [tx, rx] = pa::oneshot<metrona::AckMessage>();
        s.on_due(ritual, std::move(tx));
        // Parked whether or not it is answered at once, so that the index `answer_to` takes is
        // simply the number of deliveries made before it in this test.
        parked_.push_back(std::move(rx));
        auto& receiver = parked_.back();
        // Looks without waiting: an answer counts only if `on_due` gave it before returning, which
        // is how a skip or a retry differs from a reminder that stays on screen.
        if (auto answer = receiver.try_recv())
            return answer->retry_after ? fmt::format("again after {}", *answer->retry_after) : "done";
        return "none";
    }
    // The answer to the `i`-th delivery, once given: as `deliver` writes it, "none" while unanswered.
    std::string answer_to(std::size_t i) {
        // Looks without waiting as well, so the release that should give the answer has to come
        // first. `at` throws for a delivery that was not made.
        if (auto answer = parked_.at(i).try_recv())
            return answer->retry_after ? fmt::format("again after {}", *answer->retry_after) : "done";
        return "none";
    }
    template <class Pred>
    bool eventually(Pred ok) {
        // About 2 s at most, with a first look before the first sleep. The condition may run many
        // times, so one that empties a list of the host must either match it in one go or gather
        // the pieces itself.
        for (int i = 0; i < 400; ++i) {
            if (ok()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    std::vector<metrona::Activity<Ritual>> activities(MetronaScheduler& s) {
        // Blocks the test's thread until the engine has answered, so it must be called from the
        // test and not from work on the run time.
        return rt.block_on(s.engine().snapshot());
    }

private:
    // Holds the receiving ends until the fixture goes, so a reminder that is shown and not
    // released still has someone to answer.
    std::vector<pa::OneShotReceiver<metrona::AckMessage>> parked_;
};

Duration secs(std::uint64_t n) { return Duration::from_secs(n); }

}  // namespace

// Minutes become seconds, with at least one minute: 0 gives 60 s. A random range survives only
// when its minimum lies below its maximum. {0, 1} is first raised to {1, 1} and so becomes a fixed
// 60 s; {40, 30} falls back to its minimum, 40 x 60 = 2400 s.
TEST(ReminderRecords, IntervalSpecsFollowTheSettings) {
    using Fixed = ds::IntervalMode::Fixed;
    using Random = ds::IntervalMode::Random;
    // The last case guards the arithmetic: 4,000,000,000 minutes fit into 32 bits, but the
    // 240,000,000,000 seconds they make do not, so the multiplication has to be done in a wider
    // type.
    const struct {
        ds::IntervalMode interval;
        std::uint32_t micro;
        std::string_view main_schedule, micro_schedule;
    } cases[] = {
        {Fixed{45}, 15, "FixedInterval { duration: 2700s }", "FixedInterval { duration: 900s }"},
        {Fixed{0}, 0, "FixedInterval { duration: 60s }", "FixedInterval { duration: 60s }"},
        {Random{10, 30}, 20, "RandomInterval { min: 600s, max: 1800s }", "FixedInterval { duration: 1200s }"},
        {Random{30, 30}, 15, "FixedInterval { duration: 1800s }", "FixedInterval { duration: 900s }"},
        {Random{0, 1}, 15, "FixedInterval { duration: 60s }", "FixedInterval { duration: 900s }"},
        {Random{40, 30}, 15, "FixedInterval { duration: 2400s }", "FixedInterval { duration: 900s }"},
        {Fixed{4'000'000'000u}, 15, "FixedInterval { duration: 240000000000s }", "FixedInterval { duration: 900s }"},
    };
    for (const auto& c : cases) {
        Settings s;
        s.scheduler.interval = c.interval;
        s.micro_reminders.interval_minutes = c.micro;
        s.micro_reminders.enabled = false;  // built all the same
        const auto specs = interval_specs(s);
        // An assertion that ends the test, because the lines below index both entries. The order
        // is fixed too: the main reminder first, the micro one second.
        ASSERT_EQ(specs.size(), 2u);
        EXPECT_EQ(specs[0].id, Ritual::interval(Reminder::BreathingPrompt));
        EXPECT_EQ(metrona::debug_text(specs[0].schedule), c.main_schedule);
        EXPECT_EQ(specs[1].id, Ritual::interval(Reminder::MicroBreath));
        EXPECT_EQ(metrona::debug_text(specs[1].schedule), c.micro_schedule);
    }
}

TEST(ReminderRecords, JsonFormsAndDebugTexts) {
    namespace pj = platform::json;
    // A variant that holds something is written as an object with its name as the key; one without
    // content, such as EndPause, is a plain string.
    EXPECT_EQ(pj::to_text(Ritual::interval(Reminder::BreathingPrompt)), R"({"Interval":"BreathingPrompt"})");
    EXPECT_EQ(pj::to_text(Ritual::snoozed(Reminder::MicroBreath)), R"({"Snoozed":"MicroBreath"})");
    EXPECT_EQ(pj::to_text(Ritual::end_pause()), R"("EndPause")");
    EXPECT_EQ(debug_text(Ritual::interval(Reminder::BreathingPrompt)), "Interval(BreathingPrompt)");
    EXPECT_EQ(debug_text(Ritual::snoozed(Reminder::MicroBreath)), "Snoozed(MicroBreath)");
    EXPECT_EQ(debug_text(Ritual::end_pause()), "EndPause");

    // The time is passed in as text, so it is written exactly as given here; whole seconds carry
    // no fraction.
    const DecisionRecord skip{Ritual::interval(Reminder::MicroBreath), Outcome::Skip, std::string(kReasonPaused),
                              "2025-03-01T09:30:00Z"};
    EXPECT_EQ(
        pj::to_text(skip),
        R"({"ritual":{"Interval":"MicroBreath"},"outcome":"Skip","reason":"paused","at":"2025-03-01T09:30:00Z"})");
    // The missing reason has to appear as null rather than be left out, so a reader finds the same
    // four keys in each record.
    const DecisionRecord show{Ritual::end_pause(), Outcome::Show, std::nullopt, "2025-03-01T09:30:00.250Z"};
    EXPECT_EQ(pj::to_text(show),
              R"({"ritual":"EndPause","outcome":"Show","reason":null,"at":"2025-03-01T09:30:00.250Z"})");

    EXPECT_EQ(pj::to_text(ReminderSchedulerError(RequestedActive{Reminder::MicroBreath})),
              R"({"RequestedActive":"MicroBreath"})");
    EXPECT_EQ(pj::to_text(ReminderSchedulerError(InvalidPattern{"inhale must be positive"})),
              R"({"InvalidPattern":"inhale must be positive"})");

    // 10:00 UTC on a fixed day, so that the text of the timed pause below does not depend on when
    // the test runs.
    const auto ten = metrona::UtcTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 1) + 10h);
    // These texts go into the log lines of skipped reminders as "pause=...", which the gate tests
    // below compare word for word.
    EXPECT_EQ(debug_text(std::optional<Pause>()), "None");
    EXPECT_EQ(debug_text(std::optional<Pause>(PauseIndefinite{})), "Some(Indefinite)");
    EXPECT_EQ(debug_text(std::optional<Pause>(PauseUntil{ten})), "Some(Until(2025-03-01T10:00:00Z))");
}

TEST(ReminderRecords, DescriptionsKeepTheirDocTexts) {
    namespace pj = platform::json;
    // Gathers the definitions asked for below together with the types they refer to. The
    // TypeScript text at the end is written from it, so the order of the calls in this test shows
    // in that text.
    pj::TypeCollection types;
    const auto& ritual = pj::definition<Ritual>(types);
    EXPECT_EQ(ritual.module_path, "zeduv_lib::scheduler");
    // The texts keep the blank they begin with; it reappears in the generated comments as the
    // space after the asterisk.
    EXPECT_EQ(ritual.doc, " Metrona activity ids.");
    // Pairs of a name and its description, in the order of the variants.
    const auto& variants = ritual.body->variants;
    ASSERT_EQ(variants.size(), 3u);
    EXPECT_EQ(variants[0].first, "Interval");
    EXPECT_EQ(variants[0].second.doc, " Recurring reminder, scheduled from settings.");
    EXPECT_EQ(variants[1].second.doc, " One-shot: a manually started reminder that was snoozed.");
    EXPECT_EQ(variants[2].first, "EndPause");
    EXPECT_EQ(variants[2].second.doc, " One-shot: a timed pause from the tray has elapsed.");
    const auto& record = pj::definition<DecisionRecord>(types);
    EXPECT_EQ(record.doc, " What happened to a reminder when it came due.");
    // Has no text of its own, so it is written below without a comment block, unlike the types
    // before it.
    const auto& outcome = pj::definition<Outcome>(types);
    EXPECT_EQ(outcome.doc, "");
    // This call also puts the error type into the collection. None of the other types refers to
    // it, so without the call it would be missing from the text below. Reminder needs no such
    // call, since Ritual brings it in.
    EXPECT_EQ(pj::definition<ReminderSchedulerError>(types).doc, "");
    // What the pages' bindings get.
    EXPECT_EQ(pj::typescript(types), R"(/**
 * Metrona activity ids.
 */
export type Ritual = {
  Interval: Reminder;
} | {
  Snoozed: Reminder;
} | "EndPause";

/**
 * A reminder the user sees. Each has its own window.
 */
export type Reminder = "BreathingPrompt" | "MicroBreath";

/**
 * What happened to a reminder when it came due.
 */
export type DecisionRecord = {
  ritual: Ritual;
  outcome: Outcome;
  reason: string | null;
  at: string;
};

export type Outcome = "Show" | "Skip" | "Retry";

export type ReminderSchedulerError = {
  RequestedActive: Reminder;
} | {
  InvalidPattern: string;
};
)");
}

// Rule x Interval/Snoozed x on screen x pause -> outcome, reason, engine answer, log line.
TEST_F(SchedulerTest, EveryDueReminderPassesTheGatesInOrder) {
    using R = Reminder;
    const auto interval = Ritual::interval, snoozed = Ritual::snoozed;
    // The next two act on the running scheduler; the functions after them change the settings the
    // host hands out. The table has a separate column for each kind.
    const auto paused = [](MetronaScheduler& s) { s.toggle_pause(); };
    const auto auto_paused = [](MetronaScheduler& s) { s.set_auto_paused(true); };
    const auto no_onboarding = [](Settings& s) { s.completed_onboarding = false; };
    const auto micro_off = [](Settings& s) { s.micro_reminders.enabled = false; };
    // The end hour is outside: with {9, 17} the table expects hours 9 and 16 to be shown, 8 and 17
    // to be skipped.
    const auto nine_to_five = [](Settings& s) { s.scheduler.active_hours = ds::ActiveHours{9, 17}; };
    // An end of 24 lies beyond the last hour of the day, so 23 is still admitted.
    const auto midnight_to_midnight = [](Settings& s) { s.scheduler.active_hours = ds::ActiveHours{0, 24}; };
    using Setup = std::function<void(MetronaScheduler&)>;
    using Change = std::function<void(Settings&)>;

    // The rows also show which gates apply to what. A snoozed reminder is held back by both kinds
    // of pause and by what is on screen, but passes without onboarding and outside the active
    // hours. Only the main reminder meeting a micro breath is tried again after 60 s; the other
    // meetings on screen are skipped.
    const struct {
        Ritual due;
        // The reminder to put on screen before the one under test is delivered; empty for none.
        std::optional<R> on_screen;
        Setup setup;
        Change settings;
        unsigned hour;
        Outcome outcome;
        std::optional<std::string_view> reason;
        // What `deliver` returns. A shown reminder gives "none", because the engine gets its
        // answer at the release and not at the decision.
        std::string_view answer;
        std::string log;  // the due line; empty: "{ritual} due, showing"
    } cases[] = {
        {interval(R::BreathingPrompt), {}, {}, {}, 10, Outcome::Show, {}, "none", ""},
        {interval(R::MicroBreath), {}, {}, {}, 10, Outcome::Show, {}, "none", ""},
        {interval(R::BreathingPrompt),
         {},
         paused,
         {},
         10,
         Outcome::Skip,
         kReasonPaused,
         "done",
         "Interval(BreathingPrompt) due, skipping: paused pause=Some(Indefinite) auto_paused=false active=None "
         "local_hour=10 active_hours=None"},
        {snoozed(R::MicroBreath),
         {},
         paused,
         {},
         10,
         Outcome::Skip,
         kReasonPaused,
         "done",
         "Snoozed(MicroBreath) due, skipping: paused pause=Some(Indefinite) auto_paused=false active=None "
         "local_hour=10 active_hours=None"},
        {interval(R::MicroBreath),
         {},
         [](MetronaScheduler& s) {
             // Both pauses at once: the expected reason is the user's pause, which shows that it
             // is looked at before the auto-pause.
             s.toggle_pause();
             s.set_auto_paused(true);
         },
         {},
         10,
         Outcome::Skip,
         kReasonPaused,
         "done",
         "Interval(MicroBreath) due, skipping: paused pause=Some(Indefinite) auto_paused=true active=None "
         "local_hour=10 active_hours=None"},
        {snoozed(R::BreathingPrompt),
         {},
         auto_paused,
         {},
         10,
         Outcome::Skip,
         kReasonAutoPaused,
         "done",
         "Snoozed(BreathingPrompt) due, skipping: auto-paused pause=None auto_paused=true active=None local_hour=10 "
         "active_hours=None"},
        {interval(R::BreathingPrompt),
         {},
         {},
         no_onboarding,
         10,
         Outcome::Skip,
         kReasonOnboarding,
         "done",
         "Interval(BreathingPrompt) due, skipping: onboarding not completed pause=None auto_paused=false active=None "
         "local_hour=10 active_hours=None"},
        {snoozed(R::BreathingPrompt), {}, {}, no_onboarding, 10, Outcome::Show, {}, "none", ""},
        {interval(R::MicroBreath),
         {},
         {},
         micro_off,
         10,
         Outcome::Skip,
         kReasonMicroDisabled,
         "done",
         "Interval(MicroBreath) due, skipping: micro reminders disabled pause=None auto_paused=false active=None "
         "local_hour=10 active_hours=None"},
        {interval(R::BreathingPrompt), {}, {}, micro_off, 10, Outcome::Show, {}, "none", ""},
        {interval(R::BreathingPrompt),
         {},
         {},
         nine_to_five,
         8,
         Outcome::Skip,
         kReasonOutsideHours,
         "done",
         "Interval(BreathingPrompt) due, skipping: outside active hours pause=None auto_paused=false active=None "
         "local_hour=8 active_hours=Some(ActiveHours { start: 9, end: 17 })"},
        {interval(R::BreathingPrompt), {}, {}, nine_to_five, 9, Outcome::Show, {}, "none", ""},
        {interval(R::MicroBreath), {}, {}, nine_to_five, 16, Outcome::Show, {}, "none", ""},
        {interval(R::MicroBreath),
         {},
         {},
         nine_to_five,
         17,
         Outcome::Skip,
         kReasonOutsideHours,
         "done",
         "Interval(MicroBreath) due, skipping: outside active hours pause=None auto_paused=false active=None "
         "local_hour=17 active_hours=Some(ActiveHours { start: 9, end: 17 })"},
        {interval(R::MicroBreath), {}, {}, midnight_to_midnight, 23, Outcome::Show, {}, "none", ""},
        {snoozed(R::BreathingPrompt), {}, {}, nine_to_five, 20, Outcome::Show, {}, "none", ""},
        {interval(R::BreathingPrompt),
         R::BreathingPrompt,
         {},
         {},
         10,
         Outcome::Skip,
         kReasonOnScreen,
         "done",
         "Interval(BreathingPrompt) due, skipping: another reminder is on screen pause=None auto_paused=false "
         "active=Some(BreathingPrompt) local_hour=10 active_hours=None"},
        {interval(R::MicroBreath),
         R::BreathingPrompt,
         {},
         {},
         10,
         Outcome::Skip,
         kReasonOnScreen,
         "done",
         "Interval(MicroBreath) due, skipping: another reminder is on screen pause=None auto_paused=false "
         "active=Some(BreathingPrompt) local_hour=10 active_hours=None"},
        {interval(R::MicroBreath),
         R::MicroBreath,
         {},
         {},
         10,
         Outcome::Skip,
         kReasonOnScreen,
         "done",
         "Interval(MicroBreath) due, skipping: another reminder is on screen pause=None auto_paused=false "
         "active=Some(MicroBreath) local_hour=10 active_hours=None"},
        {interval(R::BreathingPrompt),
         R::MicroBreath,
         {},
         {},
         10,
         Outcome::Retry,
         kReasonMicroOnScreen,
         "again after 60s",
         "Interval(BreathingPrompt) due, retrying later: a micro breath is on screen pause=None auto_paused=false "
         "active=Some(MicroBreath) local_hour=10 active_hours=None"},
        {snoozed(R::BreathingPrompt),
         R::MicroBreath,
         {},
         no_onboarding,
         10,
         Outcome::Retry,
         kReasonMicroOnScreen,
         "again after 60s",
         "Snoozed(BreathingPrompt) due, retrying later: a micro breath is on screen pause=None auto_paused=false "
         "active=Some(MicroBreath) local_hour=10 active_hours=None"},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message by its ritual and reason, since all cases fail on
        // the same lines.
        SCOPED_TRACE(debug_text(c.due) + (c.reason ? " " + std::string(*c.reason) : std::string(" show")));
        // Each case gets a new scheduler, but the host and the clock belong to the fixture and
        // carry over. Starting puts clear settings back into the host, which undoes the change of
        // the case before.
        MetronaScheduler s = start(clear_settings());
        if (c.on_screen) {
            // Delivered under clear settings, which set no active hours, so it is shown whatever
            // hour the previous case left on the clock. It stays on screen because nobody releases
            // it.
            ASSERT_EQ(deliver(s, Ritual::interval(*c.on_screen)), "none");
        }
        Settings changed = clear_settings();
        if (c.settings) c.settings(changed);
        // Changed in the host alone, without a reschedule: the gates have to read the settings at
        // the moment a reminder comes due, not those the scheduler was started with.
        host->set(changed);
        clock->hour = c.hour;
        if (c.setup) c.setup(s);
        // Throws away what the reminder already on screen and the setup have caused, so that the
        // calls checked at the end come from the delivery under test. The log capture starts after
        // them for the same reason.
        host->calls();
        zeduv_test::LogCapture capture;

        EXPECT_EQ(deliver(s, c.due), c.answer);
        // The newest decision is the last one. With a reminder put on screen first there are two
        // records, and this skips the earlier one.
        const DecisionRecord last = s.decisions().back();
        EXPECT_EQ(last.ritual, c.due);
        EXPECT_EQ(last.outcome, c.outcome);
        EXPECT_EQ(last.reason, c.reason ? std::optional<std::string>(*c.reason) : std::nullopt);
        // Can be compared exactly, because the fake clock stands still during the delivery.
        EXPECT_EQ(last.at, metrona::to_string(clock->now_utc()));
        const std::string log = c.log.empty() ? debug_text(c.due) + " due, showing" : c.log;
        EXPECT_EQ(scheduler_lines(capture), std::vector<std::string>{log});
        if (c.outcome == Outcome::Show) {
            const Reminder r = *c.due.reminder();
            EXPECT_EQ(s.on_screen(), r);
            // The main reminder is handed over with a card of 30 and the micro one without any;
            // the whole list is compared, so a tray call would fail the case.
            EXPECT_EQ(
                host->calls(),
                std::vector<std::string>{
                    r == R::BreathingPrompt
                        ? R"(present BreathingPrompt card={"notification_type":"BreathingPrompt","duration":30,"id":0} mode=Immediate)"
                        : "present MicroBreath card=none mode=Immediate"});
        } else {
            // A skip or a retry leaves the screen as it was: the same reminder as before, or none.
            EXPECT_EQ(s.on_screen(), c.on_screen);
            EXPECT_TRUE(host->calls().empty());
        }
    }
}

// Releasing answers the engine for the reminder on screen, and only for it.
TEST_F(SchedulerTest, ReleaseAnswersTheEngineForTheReminderOnScreenOnly) {
    MetronaScheduler s = start(clear_settings());
    // The first delivery of this test, hence `answer_to(0)` below; the one after the releases is
    // number 1.
    ASSERT_EQ(deliver(s, Ritual::interval(Reminder::MicroBreath)), "none");
    EXPECT_TRUE(s.is_presenting());

    s.release(Reminder::BreathingPrompt, std::nullopt);
    EXPECT_EQ(s.on_screen(), Reminder::MicroBreath) << "another reminder's release changes nothing";
    EXPECT_EQ(answer_to(0), "none");

    // The delay given with the release goes to the engine as the time to come back after, so a
    // snooze of 300 s needs no activity of its own here.
    s.release(Reminder::MicroBreath, 300s);
    EXPECT_FALSE(s.is_presenting());
    EXPECT_EQ(answer_to(0), "again after 300s");
    s.release(Reminder::MicroBreath, std::nullopt);  // no longer on screen: nothing to answer

    // Shown again without any waiting, which also proves that the release above has freed the
    // screen: a reminder still there would have had this one skipped or put off.
    ASSERT_EQ(deliver(s, Ritual::interval(Reminder::BreathingPrompt)), "none");
    s.release(Reminder::BreathingPrompt, std::nullopt);
    EXPECT_EQ(answer_to(1), "done");
    EXPECT_FALSE(s.is_presenting());
}

TEST_F(SchedulerTest, KeepsTheLastEightDecisionsOldestFirst) {
    MetronaScheduler s = start(clear_settings());
    // Paused, so that the deliveries below are decided at once and none goes on screen. A skip is
    // recorded like any other decision.
    s.toggle_pause();
    for (int i = 1; i <= 9; ++i) {
        // One second apart, so that each record has a time of its own and can be recognized by it.
        clock->advance(secs(1));
        deliver(s, Ritual::interval(i % 2 ? Reminder::MicroBreath : Reminder::BreathingPrompt));
    }
    const auto decisions = s.decisions();
    ASSERT_EQ(decisions.size(), 8u);
    // The first (at +1 s) is gone; the ring holds the records of +2 s to +9 s in order.
    const auto start_utc = clock->now_utc() - 9s;
    // Index 0 is expected at +2 s and index 7 at +9 s, the moment the clock shows now.
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(decisions[i].at, metrona::to_string(start_utc + std::chrono::seconds(i + 2)));
}

TEST_F(SchedulerTest, TheEndOfATimedPauseResumesOnlyWhenItsTimeHasCome) {
    MetronaScheduler s = start(clear_settings());
    zeduv_test::LogCapture capture;
    // 90.5 s. The fraction counts for the end of the pause, which is checked below at 90500 ms,
    // while the log line gives whole seconds and says 90s.
    ASSERT_TRUE(s.pause_for(Duration(90, 500'000'000)));
    EXPECT_TRUE(s.is_paused());
    // The end of the pause is registered in the engine as a one-shot at the pause's end.
    const auto end = clock->now_utc() + 90500ms;
    // The pause itself holds as soon as `pause_for` returns; its one-shot reaches the engine a
    // little later, so this part has to be waited for.
    ASSERT_TRUE(eventually([&] {
        for (const auto& a : activities(s))
            if (a.id == Ritual::end_pause()) return a.schedule == metrona::ActivitySchedule(metrona::Scheduled{end});
        return false;
    }));

    // Delivered early (the pause was extended meanwhile): acknowledged, the pause stays.
    EXPECT_EQ(deliver(s, Ritual::end_pause()), "done");
    EXPECT_TRUE(s.pause());
    // 91 s is past the end at 90.5 s, so the same delivery that changed nothing before now ends
    // the pause.
    clock->advance(secs(91));
    EXPECT_EQ(deliver(s, Ritual::end_pause()), "done");
    EXPECT_FALSE(s.pause());
    EXPECT_FALSE(s.is_paused());
    // The only call since the start: `pause_for` did not tell the tray, but the scheduler does
    // when it ends the pause on its own.
    EXPECT_EQ(host->calls(), std::vector<std::string>{"tray paused=false"});
    EXPECT_EQ(scheduler_lines(capture),
              (std::vector<std::string>{"reminders paused for 90s", "timed pause elapsed, reminders resumed"}));

    // An indefinite pause is left alone; the end of a pause records no decision.
    s.toggle_pause();
    // Acknowledged all the same, so that the engine is not left waiting for an answer to a
    // one-shot that no longer means anything.
    EXPECT_EQ(deliver(s, Ritual::end_pause()), "done");
    EXPECT_EQ(s.pause(), std::optional<Pause>(PauseIndefinite{}));
    EXPECT_TRUE(s.decisions().empty());
    // Neither the toggle nor the ignored end of a pause has reached the tray.
    EXPECT_TRUE(host->calls().empty());
}

// After a sleep or a clock change, the end of a timed pause and a reminder can come due in the
// same look and reach the scheduler in either order: a pause whose time is over never holds the
// reminder back, and its end, delivered after, finds nothing left to do. A look asked for after
// such a jump (as the clock watch asks) delivers the end at once.
TEST_F(SchedulerTest, APauseThatEndedMeanwhileHoldsNoReminderBack) {
    MetronaScheduler s = start(clear_settings());
    ASSERT_TRUE(s.pause_for(secs(600)));
    // Waits until the engine holds the one-shot, so that the time jump below happens with the
    // pause fully set up.
    ASSERT_TRUE(eventually([&] {
        for (const auto& a : activities(s))
            if (a.id == Ritual::end_pause()) return true;
        return false;
    }));
    zeduv_test::LogCapture capture;
    clock->advance_utc(secs(601));  // asleep: only the wall clock moved
    // The delivery itself has to notice that 601 s are past the end at 600 s and lift the pause
    // before it looks at the gates.
    EXPECT_EQ(deliver(s, Ritual::snoozed(Reminder::MicroBreath)), "none") << "shown, its answer waits";
    EXPECT_FALSE(s.pause());
    // The order matters: the tray hears that the pause is over before the reminder is presented.
    EXPECT_EQ(host->calls(),
              (std::vector<std::string>{"tray paused=false", "present MicroBreath card=none mode=Immediate"}));
    // The late end is answered, and the empty list of calls after it shows that the tray is not
    // told a second time.
    EXPECT_EQ(deliver(s, Ritual::end_pause()), "done");
    EXPECT_TRUE(host->calls().empty());
    EXPECT_EQ(scheduler_lines(capture), (std::vector<std::string>{"timed pause elapsed, reminders resumed",
                                                                  "Snoozed(MicroBreath) due, showing"}));

    // The same jump again, this time through the engine: the test delivers nothing by hand, so the
    // pause can only end through the look asked for here.
    ASSERT_TRUE(s.pause_for(secs(600)));
    clock->advance_utc(secs(601));
    s.recheck();
    EXPECT_TRUE(eventually([&] { return !s.pause(); })) << "the end delivered at the look";
}

TEST_F(SchedulerTest, PausesAndAutoPauseAreIndependent) {
    MetronaScheduler s = start(clear_settings());
    EXPECT_FALSE(s.is_paused());
    // The returned value is the state after the toggle: true when the user's pause is now on,
    // false when it is off.
    EXPECT_TRUE(s.toggle_pause());
    EXPECT_FALSE(s.toggle_pause());

    // A timed pause toggled off resumes at once.
    ASSERT_TRUE(s.pause_for(secs(1800)));
    EXPECT_FALSE(s.toggle_pause());
    EXPECT_FALSE(s.is_paused());

    // Auto-pause alone pauses; toggling then sets an indefinite user pause that outlives it.
    s.set_auto_paused(true);
    EXPECT_TRUE(s.is_paused());
    // Although reminders are already held back, this turns the user's pause on: the toggle goes by
    // that pause alone, not by `is_paused`.
    EXPECT_TRUE(s.toggle_pause());
    s.set_auto_paused(false);
    EXPECT_TRUE(s.is_paused());
    EXPECT_EQ(s.pause(), std::optional<Pause>(PauseIndefinite{}));

    // A second timed pause replaces the first: one end-of-pause activity, at the later end.
    ASSERT_TRUE(s.pause_for(secs(1800)));
    clock->advance(secs(600));
    ASSERT_TRUE(s.pause_for(secs(3600)));
    // The second pause starts at +600 s and lasts 3600 s, so its end is at +4200 s; that of the
    // first would have been at +1800 s.
    const auto end = clock->now_utc() + 3600s;
    EXPECT_EQ(s.pause(), std::optional<Pause>(PauseUntil{end}));
    ASSERT_TRUE(eventually([&] {
        int ends = 0;
        bool at_end = false;
        for (const auto& a : activities(s)) {
            // Counts the end-of-pause entries among all activities. Two of them would mean that
            // the first pause was left in the engine next to its replacement.
            if (a.id != Ritual::end_pause()) continue;
            ++ends;
            at_end = a.schedule == metrona::ActivitySchedule(metrona::Scheduled{end});
        }
        return ends == 1 && at_end;
    }));
    // An end this far away cannot be expressed as a time, so the pause is refused with a false
    // result.
    EXPECT_FALSE(s.pause_for(Duration(UINT64_MAX, 0)));
}

TEST_F(SchedulerTest, StartRegistersBothIntervalsAndReschedulingResetsOnlyWhatChanged) {
    zeduv_test::LogCapture capture;
    Settings first = clear_settings();
    first.micro_reminders.enabled = false;
    MetronaScheduler s = start(first);
    EXPECT_EQ(
        scheduler_lines(capture),
        (std::vector<std::string>{"scheduling Interval(BreathingPrompt) schedule=FixedInterval { duration: 2700s }",
                                  "scheduling Interval(MicroBreath) schedule=FixedInterval { duration: 900s }"}));
    // A replaced activity gets a new creation time, and one left alone keeps the old one. The test
    // uses this to tell a countdown that was reset from one that goes on.
    const auto created = [&](Reminder r) {
        for (const auto& a : activities(s))
            if (a.id == Ritual::interval(r)) return std::optional(a.created_at);
        return std::optional<metrona::UtcTime>();
    };
    // The fake clock has not moved since the start, so it still shows the moment of registration.
    const auto registered = clock->now_utc();
    ASSERT_EQ(created(Reminder::MicroBreath), registered) << "registered although micro reminders are off";

    // Plays one saved change of the settings: it edits what the host holds, then asks for a
    // reschedule and returns just the lines written by that. The clock moves on by a second first,
    // so that a reset is visible in the creation time.
    const auto apply = [&](std::function<void(Settings&)> change) {
        Settings next = host->settings();
        change(next);
        host->set(next);
        clock->advance(secs(1));
        zeduv_test::LogCapture lines;
        rt.block_on(s.reschedule_now());
        return scheduler_lines(lines);
    };
    const std::vector<std::string> nothing;
    EXPECT_EQ(apply([](Settings& x) { x.visuals.theme = ds::ThemeMode::Dark; }), nothing);
    // Switching micro reminders on changes no schedule: the activity was registered while they
    // were off, and the gate alone decides whether it is shown.
    EXPECT_EQ(apply([](Settings& x) { x.micro_reminders.enabled = true; }), nothing);
    EXPECT_EQ(
        apply([](Settings& x) { x.micro_reminders.interval_minutes = 20; }),
        std::vector<std::string>{"rescheduling Interval(MicroBreath) schedule=FixedInterval { duration: 1200s }"});
    EXPECT_EQ(created(Reminder::BreathingPrompt), registered) << "the main countdown goes on";
    EXPECT_EQ(created(Reminder::MicroBreath), clock->now_utc());
    EXPECT_EQ(apply([](Settings&) {}), nothing) << "a repeated save";
    EXPECT_EQ(
        apply([](Settings& x) { x.scheduler.interval = ds::IntervalMode::Fixed{30}; }),
        std::vector<std::string>{"rescheduling Interval(BreathingPrompt) schedule=FixedInterval { duration: 1800s }"});
    // A random range with equal ends is the same fixed 1800 s that is already running. What is
    // compared is the resulting schedule, not the setting, so the countdown is kept.
    EXPECT_EQ(apply([](Settings& x) { x.scheduler.interval = ds::IntervalMode::Random{30, 30}; }), nothing);
    EXPECT_EQ(apply([](Settings& x) {
                  x.scheduler.interval = ds::IntervalMode::Random{10, 30};
              }),
              std::vector<std::string>{
                  "rescheduling Interval(BreathingPrompt) schedule=RandomInterval { min: 600s, max: 1800s }"});
    // Moving one end of the range is enough for a new schedule, even though the period drawn
    // before might have fitted the new range too.
    EXPECT_EQ(apply([](Settings& x) {
                  x.scheduler.interval = ds::IntervalMode::Random{10, 40};
              }),
              std::vector<std::string>{
                  "rescheduling Interval(BreathingPrompt) schedule=RandomInterval { min: 600s, max: 2400s }"});
    for (const auto& a : activities(s)) {
        if (a.id != Ritual::interval(Reminder::BreathingPrompt)) continue;
        // The period drawn for the current round. The minimum may be drawn, the maximum may not,
        // hence the two different comparisons.
        const Duration period = std::get<metrona::Secs>(a.activation_target).duration;
        EXPECT_GE(period, secs(600));
        EXPECT_LT(period, secs(2400));
    }
}

// The engine, the dispatch task and the gates together, on fake time that the scheduler is told
// to look at.
TEST_F(SchedulerTest, DueRemindersFlowFromTheEngineThroughTheGates) {
    Settings s0 = clear_settings();
    // With one minute for both, the two reminders come due at the same 60 s. The micro one is
    // switched off but counts along, so one look yields a shown and a skipped reminder.
    s0.scheduler.interval = ds::IntervalMode::Fixed{1};
    s0.micro_reminders.enabled = false;
    s0.micro_reminders.interval_minutes = 1;
    MetronaScheduler s = start(s0);
    zeduv_test::LogCapture capture;
    clock->advance(secs(59));
    // Moving the fake clock wakes nothing by itself, so each step of time in this test is followed
    // by a request to look.
    s.recheck();
    // The main reminder is warmed a second before it is due; the micro one, off, is not.
    ASSERT_TRUE(eventually([&] { return host->warms() == std::vector<std::string>{"BreathingPrompt"}; }));
    for (const auto& a : activities(s)) EXPECT_EQ(a.elapsed, secs(59)) << "a snapshot counts the time up to now";
    EXPECT_TRUE(s.decisions().empty()) << "nothing before 60 s";
    clock->advance(secs(1));
    s.recheck();
    // Each decision's line is written just after it is taken: both are waited for.
    ASSERT_TRUE(eventually([&] { return s.decisions().size() == 2 && scheduler_lines(capture).size() >= 2; }));
    // The two are handled in either order; the micro line names what is on screen then.
    auto lines = scheduler_lines(capture);
    // Sorting puts the main line first whichever was handled first, because "Interval(B" comes
    // before "Interval(M".
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Interval(BreathingPrompt) due, showing");
    // The text after "active=" is left open: it depends on whether the main reminder was already
    // on screen when this one was decided.
    EXPECT_TRUE(lines[1].starts_with(
        "Interval(MicroBreath) due, skipping: micro reminders disabled pause=None auto_paused=false active="))
        << lines[1];
    EXPECT_TRUE(lines[1].ends_with(" local_hour=10 active_hours=None")) << lines[1];
    // The decision is recorded before the presentation is called, on the scheduler's thread.
    const std::vector<std::string> presented{
        R"(present BreathingPrompt card={"notification_type":"BreathingPrompt","duration":30,"id":0} mode=Immediate)"};
    // `calls` empties the host's list each time, so the polled results are gathered here and
    // compared once something has arrived.
    std::vector<std::string> calls;
    EXPECT_TRUE(eventually([&] {
        std::ranges::move(host->calls(), std::back_inserter(calls));
        return !calls.empty();
    }));
    EXPECT_EQ(calls, presented);
    // The skipped one starts a new interval; the shown one waits, counting nothing.
    ASSERT_TRUE(eventually([&] {
        for (const auto& a : activities(s)) {
            // A finished run is stamped with its time, so this waits until the engine has taken in
            // the answer to the skipped reminder.
            if (a.id == Ritual::interval(Reminder::MicroBreath) && !a.last_run_at) return false;
            // The shown reminder has not been released, so the engine still counts it as running.
            if (a.id == Ritual::interval(Reminder::BreathingPrompt) && a.state != metrona::ActivityState::running())
                return false;
        }
        return true;
    }));
}

// The presentation is told kWarmLead before a reminder is due, only when the gates known in
// advance would let it through then. Each case: a fresh scheduler (main every 45 min, micro every
// 15 min), a setup, then the fake clock moved to `at` seconds after the start and looked at.
TEST_F(SchedulerTest, WarmsAReminderShortlyBeforeItIsDueWhenTheGatesWouldLetItThrough) {
    using R = Reminder;
    const auto nine_to_five = [](Settings& x) { x.scheduler.active_hours = ds::ActiveHours{9, 17}; };
    // The lead is 25 s, as the first two cases show: the micro reminder is due at 900 s, so 874 is
    // too early by a second and 875 is just in time. For the main one, due at 2700 s, the same
    // point is 2675.
    const struct {
        std::string_view what;
        std::function<void(Settings&)> settings;
        std::function<void(MetronaScheduler&)> setup;
        unsigned hour;
        std::uint64_t at;
        std::vector<std::string> warmed;
    } cases[] = {
        {"26 s before the micro reminder: not yet", {}, {}, 10, 874, {}},
        {"25 s before", {}, {}, 10, 875, {"MicroBreath"}},
        {"paused", {}, [](MetronaScheduler& s) { s.toggle_pause(); }, 10, 875, {}},
        {"timed pause",
         {},
         [](MetronaScheduler& s) { ASSERT_TRUE(s.pause_for(Duration::from_secs(3600))); },
         10,
         875,
         {}},
        {"a timed pause that is over by the due moment (880 s, due at 900 s)",
         {},
         [](MetronaScheduler& s) { ASSERT_TRUE(s.pause_for(Duration::from_secs(880))); },
         10,
         875,
         {"MicroBreath"}},
        {"auto-paused", {}, [](MetronaScheduler& s) { s.set_auto_paused(true); }, 10, 875, {}},
        {"onboarding not completed", [](Settings& x) { x.completed_onboarding = false; }, {}, 10, 875, {}},
        {"micro reminders off", [](Settings& x) { x.micro_reminders.enabled = false; }, {}, 10, 875, {}},
        // The clock starts at 09:30 UTC, local 16:30 here.
        {"inside the active hours at the due moment", nine_to_five, {}, 16, 875, {"MicroBreath"}},
        {"outside them at the due moment (17:00), though inside now",
         [](Settings& x) {
             // With 30 minutes the reminder is due at 1800 s, which is 10:00 UTC and 17 local, the
             // first hour outside. The look at 1775 s happens at 09:59:35, still 16 local, so the
             // gate has to be judged for the due moment and not for the moment of the look.
             x.scheduler.active_hours = ds::ActiveHours{9, 17};
             x.micro_reminders.interval_minutes = 30;
         },
         {},
         16,
         1775,
         {}},
        {"the main reminder on screen skips the micro one",
         {},
         [](MetronaScheduler& s) { ASSERT_TRUE(s.present_now(R::BreathingPrompt, std::nullopt, std::nullopt)); },
         10,
         875,
         {}},
        {"the micro reminder on screen only delays the main one",
         [](Settings& x) { x.micro_reminders.interval_minutes = 90; },
         [](MetronaScheduler& s) { ASSERT_TRUE(s.present_now(R::MicroBreath, std::nullopt, std::nullopt)); },
         10,
         2675,
         {"BreathingPrompt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new clock and a new host for each case: the seconds in `at` count from the start, and
        // warmings left over from the case before must not be seen.
        clock = std::make_shared<FakeLocalClock>();
        host = std::make_shared<FakeHost>(rt.executor());
        // Set before the start, because the scheduler looks once as it starts.
        clock->hour = c.hour;
        Settings settings = clear_settings();
        if (c.settings) c.settings(settings);
        MetronaScheduler s = start(settings);
        if (c.setup) c.setup(s);
        clock->advance(secs(c.at));
        s.recheck();
        // That something does not happen cannot be polled for, so the look gets 150 ms of real
        // time to do its work before the list is read.
        if (c.warmed.empty()) {
            std::this_thread::sleep_for(150ms);
            EXPECT_EQ(host->warms(), c.warmed);
        } else {
            EXPECT_TRUE(eventually([&] { return host->warms() == c.warmed; }));
        }
    }
}

// Once per due moment; a moment moved by a reschedule is warmed again, at once when it is nearer
// than the lead; a reminder held back by a gate is warmed as soon as the gate opens.
TEST_F(SchedulerTest, WarmsOncePerDueMomentAndAgainWhenItMoves) {
    MetronaScheduler s = start(clear_settings());
    // 875 s is 25 s before the micro reminder is due at 900 s, exactly the lead.
    clock->advance(secs(875));
    s.recheck();
    ASSERT_TRUE(eventually([&] { return host->warms() == std::vector<std::string>{"MicroBreath"}; }));
    // Nothing has moved since the last look, neither the clock nor the due moment, so a second
    // warming could only come from forgetting the first.
    s.recheck();
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(host->warms().empty()) << "once per due moment";

    Settings twenty = clear_settings();
    twenty.micro_reminders.interval_minutes = 20;
    host->set(twenty);
    rt.block_on(s.reschedule_now());  // the micro reminder is now due 1200 s from here
    activities(s);                    // (the reset is queued: a later answer comes after it)
    // The new moment is 1200 s after the reschedule, so 10 s are left, less than the lead. The
    // look must not require that the exact 25 s point is met.
    clock->advance(secs(1190));
    s.recheck();
    EXPECT_TRUE(eventually([&] { return host->warms() == std::vector<std::string>{"MicroBreath"}; }))
        << "10 s before its new moment: at once";

    // Paused while the main reminder comes near; warmed when the pause ends. (The micro one comes
    // due meanwhile and is skipped.)
    s.toggle_pause();
    // Adds 610 s, which brings the total to 2675 s, 25 s before the main reminder at 2700 s. The
    // micro one, moved to 875 + 1200 = 2075 s, falls due inside this step.
    clock->advance(secs(2675 - 875 - 1190));
    s.recheck();
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(host->warms().empty());
    // No `recheck` follows: ending the pause has to bring about the new look by itself.
    s.toggle_pause();
    EXPECT_TRUE(eventually([&] { return host->warms() == std::vector<std::string>{"BreathingPrompt"}; }));
}

TEST_F(SchedulerTest, WarnsOnceWhenTheEngineStops) {
    MetronaScheduler s = start(clear_settings());
    zeduv_test::LogCapture capture;
    // With the driver gone (and no delivery waiting) the due channel ends.
    s.engine().driver().token().cancel();
    // Waits for the driver to end, so that the cancellation has taken effect before the log is
    // looked at.
    rt.block_on(s.engine().driver().task()->join());
    ASSERT_TRUE(eventually([&] { return !scheduler_lines(capture).empty(); }));
    // The full list is compared, so a repeated warning or some other line of the scheduler would
    // fail the test.
    EXPECT_EQ(scheduler_lines(capture), std::vector<std::string>{"WARN reminder scheduler stopped"});
    EXPECT_TRUE(s.decisions().empty());
}

// The views of the engine's values as a watching page reads them: floats keep ".0", times are
// RFC 3339 UTC, a disabled state nests what it holds.
TEST(SnapshotViews, WriteAsThePagesReadThem) {
    namespace pj = platform::json;
    using metrona::ActivityState;
    // 09:30 UTC on a fixed day; the times expected below are this moment and offsets from it.
    const auto nine_thirty = metrona::UtcTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 1) + 9h + 30min);
    // The texts are written while the table is built, so the loop below only compares. A disabled
    // state inside a disabled one has to keep both layers.
    const struct {
        std::string written;
        std::string_view expected;
    } cases[] = {
        {pj::to_text(view_of(ActivityState::idle())), R"("Idle")"},
        {pj::to_text(view_of(ActivityState::running())), R"("Running")"},
        {pj::to_text(view_of(ActivityState::snoozed(secs(60)))), R"({"Snoozed":60.0})"},
        {pj::to_text(view_of(ActivityState::disabled(ActivityState::snoozed(secs(60))))),
         R"({"Disabled":{"Snoozed":60.0}})"},
        {pj::to_text(view_of(ActivityState::disabled(ActivityState::disabled(ActivityState::idle())))),
         R"({"Disabled":{"Disabled":"Idle"}})"},
        {pj::to_text(view_of(ActivityState::completed())), R"("Completed")"},
        {pj::to_text(view_of(ActivityState::gc())), R"("Gc")"},
        {pj::to_text(ActivityScheduleView(ScheduleRandom{600.0, 2400.0})),
         R"({"RandomInterval":{"min_secs":600.0,"max_secs":2400.0}})"},
        {pj::to_text(ActivationTargetView(TargetSecs{seconds_of(Duration(1, 500'000'000))})), R"({"Secs":1.5})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);

    auto clock = std::make_shared<FakeLocalClock>();
    // Set before the activities are made, since they take their creation time from this clock.
    clock->set_utc(nine_thirty);
    using Activity = metrona::Activity<Ritual>;
    // A fixed interval has a length as its target, written in seconds; the one-shot below has a
    // point in time instead, 300 s after 09:30, and so 09:35.
    Activity fixed =
        Activity::fresh({metrona::FixedInterval{secs(1800)}, Ritual::interval(Reminder::BreathingPrompt)}, clock);
    EXPECT_EQ(
        pj::to_text(view_of(fixed)),
        R"({"id":{"Interval":"BreathingPrompt"},"schedule":{"FixedInterval":{"secs":1800.0}},"state":"Idle",)"
        R"("elapsed_secs":0.0,"activation_target":{"Secs":1800.0},"last_run_at":null,"created_at":"2025-03-01T09:30:00Z"})");
    Activity once =
        Activity::fresh({metrona::Scheduled{nine_thirty + 300s}, Ritual::snoozed(Reminder::MicroBreath)}, clock);
    // Set by hand to see how values other than whole seconds are written: 250 ms after 09:30 as
    // ".250Z", and 2 s with 500 million fewer than 750 million nanoseconds, thus 250 million, as
    // 2.25.
    once.last_run_at = nine_thirty + 250ms;
    once.elapsed = Duration(2, 250'000'000);
    EXPECT_EQ(
        pj::to_text(view_of(once)),
        R"({"id":{"Snoozed":"MicroBreath"},"schedule":{"Scheduled":{"date":"2025-03-01T09:35:00Z"}},"state":"Idle",)"
        R"("elapsed_secs":2.25,"activation_target":{"Date":"2025-03-01T09:35:00Z"},)"
        R"("last_run_at":"2025-03-01T09:30:00.250Z","created_at":"2025-03-01T09:30:00Z"})");
}

// Gates and decisions of a running scheduler, as a snapshot carries them.
TEST_F(SchedulerTest, SnapshotsShowTheGatesAndDecisionsAsTheyAreNow) {
    namespace pj = platform::json;
    Settings s = clear_settings();
    s.scheduler.active_hours = ds::ActiveHours{9, 17};
    MetronaScheduler scheduler = start(s);
    // Moved after the start and without telling the scheduler: the snapshot has to work out
    // `within_active_hours` when it is taken, and 17 is the first hour outside {9, 17}.
    clock->hour = 17;
    auto snap = rt.block_on(scheduler.snapshot());
    EXPECT_EQ(
        pj::to_text(snap.gates),
        R"({"paused":false,"paused_until":null,"auto_paused":false,"completed_onboarding":true,"micro_enabled":true,)"
        R"("within_active_hours":false,"on_screen":null})");
    EXPECT_EQ(snap.activities.size(), 2u);
    EXPECT_TRUE(snap.decisions.empty());

    clock->hour = 16;
    ASSERT_TRUE(scheduler.pause_for(Duration::from_secs(60)));
    scheduler.set_auto_paused(true);
    // Inside the active hours again but under both pauses, so the skip is recorded with the user's
    // pause as its reason.
    deliver(scheduler, Ritual::interval(Reminder::MicroBreath));
    snap = rt.block_on(scheduler.snapshot());
    // The end is given as a time, 60 s after the clock's present moment, which has not moved since
    // the pause was set.
    EXPECT_EQ(snap.gates.paused_until, metrona::to_string(clock->now_utc() + 60s));
    EXPECT_TRUE(snap.gates.within_active_hours);
    EXPECT_TRUE(snap.gates.paused && snap.gates.auto_paused);
    ASSERT_EQ(snap.decisions.size(), 1u);
    EXPECT_EQ(snap.decisions[0].reason, std::string(kReasonPaused));
    // The first toggle ends the timed pause, the second starts one without an end. The auto-pause
    // stays on throughout and does not disturb either step.
    scheduler.toggle_pause();
    scheduler.toggle_pause();
    // Indefinite now: paused with no end.
    EXPECT_TRUE(
        pj::to_text(rt.block_on(scheduler.snapshot()).gates).starts_with(R"({"paused":true,"paused_until":null,)"));
}
