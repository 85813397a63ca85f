// The presentation of reminders over a fake desktop: what each answer to the card does, the
// window requests of each reminder, and what happens when the window or the main thread is gone.

#include "platform/async/runtime.hpp"
#include "platform/json/json.hpp"
#include "scheduler/window_presentation.hpp"

#include "zeduv_test/log_capture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>

using namespace zeduv_lib::scheduler;
using namespace std::chrono_literals;
namespace n = zeduv_lib::notifications;
namespace asio = boost::asio;

namespace {

// Runs main-thread work at once on the calling thread and writes down everything it is asked.
class FakeDesktop : public ReminderDesktop {
public:
    // The result `offer` completes with while `card_lost` is empty. An empty optional is itself a
    // result here, the card that ended without an answer, so a rig that sets neither field plays
    // that case.
    std::optional<n::BreathingPromptAction> answer;
    std::optional<n::CardLost> card_lost;
    bool main_thread_gone = false;
    bool windows_exist = true;
    // The one request to refuse. While it is empty nothing is refused, since an engaged value does
    // not compare equal to an empty optional.
    std::optional<WindowRequest> refused;
    // Whether the window's page takes "reminder-triggered" at once; none holds the report back
    // in `reports` for the test to give.
    std::optional<bool> page_starts = true;
    // In the order the events were emitted, so index 0 is the first showing whose report was held
    // back. Entries stay after a test has called them, which keeps the later indexes stable.
    std::vector<std::function<void(bool)>> reports;

    asio::awaitable<n::CardOutcome<n::BreathingPromptAction>> offer(n::Notification card) override {
        // An awaitable starts to run when it is awaited, so this note marks the moment the
        // presentation waits for the card, not the moment it called `offer`.
        note(fmt::format("card {} {}s", card.notification_type, card.duration));
        // A lost card wins over `answer`, so a test may leave `answer` alone when it sets this.
        if (card_lost) co_return std::unexpected(*card_lost);
        co_return answer;
    }
    std::expected<void, std::string> on_main(std::function<void()> work) override {
        // The work is dropped without being run, so nothing it would have asked of the desktop
        // shows up in the notes.
        if (main_thread_gone) return std::unexpected(std::string("the main loop has ended"));
        work();
        return {};
    }
    bool has_window(Reminder) override { return windows_exist; }
    std::expected<void, std::string> request(Reminder, WindowRequest request) override {
        // Indexed by the enumerator's value: the names must stand in the order in which
        // WindowRequest declares its enumerators, and a new enumerator needs its name here too, or
        // the lookup below reads the wrong name or past the end.
        static constexpr std::string_view kNames[] = {"show",   "hide",          "focus",
                                                      "on top", "fullscreen on", "fullscreen off"};
        note(std::string(kNames[static_cast<int>(request)]));
        // Checked after the note is written, so a refused request still appears in the notes as
        // the last one of its sequence.
        if (request == refused) return std::unexpected(std::string("refused"));
        return {};
    }
    void emit(const ReminderTriggered& e, std::function<void(bool)> delivered) override {
        note(fmt::format("triggered {} {}", e.reminder, platform::json::to_text(e.mode)));
        // Asks whether there is a value, not whether it is true: with `false` the page still
        // reports at once, namely that it did not start.
        if (page_starts) {
            // Runs on the calling thread with `mutex_` free. The callback may come straight back
            // into this desktop and write notes, which would deadlock if the lock were held here.
            delivered(*page_starts);
        } else {
            std::lock_guard lock(mutex_);
            reports.push_back(std::move(delivered));
        }
    }
    void emit(const ReminderClosed& e) override { note(fmt::format("closed {}", e.reminder)); }
    void warm(Reminder r) override { note(fmt::format("warm {}", r)); }

    void note(std::string what) {
        std::lock_guard lock(mutex_);
        notes_.push_back(std::move(what));
    }
    std::vector<std::string> notes() {
        // The copy is the whole history from the construction of the desktop; notes are added and
        // not taken out, so later expectations have to include what earlier steps wrote.
        std::lock_guard lock(mutex_);
        return notes_;
    }
    std::function<void(bool)> report(std::size_t i) {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the test calls the report after the lock is gone. `at` throws when
        // fewer showings have been held back than the test assumes.
        return reports.at(i);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> notes_;
};

// A presentation over its own fake desktop, writing down what it releases.
struct Rig {
    // The release callback is attached in the body, when `mutex` and `released` are already built,
    // although they are declared after `presentation`.
    explicit Rig(asio::any_io_executor ex)
        : presentation(desktop, std::move(ex), [this] { return fullscreen.load(); }) {
        presentation.attach([this](Reminder r, std::optional<std::chrono::seconds> d) {
            std::lock_guard lock(mutex);
            // The text tells a plain release from a delayed one: a snooze of 300 becomes
            // "BreathingPrompt after 300s", a skip just "BreathingPrompt".
            released.push_back(d ? fmt::format("{} after {}s", r, d->count()) : fmt::format("{}", r));
        });
    }
    // Declared before `presentation`, whose constructor takes it: members are built in the order
    // of their declaration, not in that of the initializer list.
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    // The presentation reads it through the lambda given to its constructor, so a change made by a
    // test counts for the next showing. Atomic, because that read may happen on a thread of the
    // run time.
    std::atomic<bool> fullscreen{true};
    WindowPresentation presentation;
    std::mutex mutex;
    std::vector<std::string> released;

    std::vector<std::string> releases() {
        std::lock_guard lock(mutex);
        return released;
    }
    // Presents and waits until the window is announced or the reminder released; what the
    // desktop was asked, from the start.
    std::vector<std::string> present(Reminder r, std::optional<n::Notification> card, ReminderMode mode = {}) {
        // Both counts are taken before the call. A rig is used for several showings in some tests,
        // and the releases and notes of the earlier ones must not end this wait.
        const std::size_t releases_before = releases().size();
        const std::size_t notes_before = desktop->notes().size();
        presentation.present(r, card, std::move(mode));
        // Up to 400 waits of 5 ms, about 2 s. When nothing happens in that time the notes are
        // returned as they are, and the caller's comparison shows what was missing.
        for (int i = 0; i < 400; ++i) {
            const auto notes = desktop->notes();
            if (releases().size() > releases_before) break;
            // The size check keeps the "triggered" of an earlier showing from counting, and also
            // makes sure there is a last note to look at.
            if (notes.size() > notes_before && notes.back().starts_with("triggered")) break;
            std::this_thread::sleep_for(5ms);
        }
        return desktop->notes();
    }
};

// GoogleTest builds a new fixture for each test, so the run time is not shared between tests,
// while the rigs of one test all use the same one.
struct PresentationTest : ::testing::Test {
    PresentationTest() { zeduv_test::log_file(); }
    platform::async::Runtime rt{1, 1};
};

// The 30 is what the expectations see again as "card BreathingPrompt 30s".
const n::Notification kCard{n::NotificationType::BreathingPrompt, 30};

}  // namespace

// Each case compares the complete list of notes, so a window request too many fails it just like a
// missing one. A new rig per case starts both the notes and the releases from nothing.
TEST_F(PresentationTest, TheCardsAnswerDecidesBetweenTheWindowAndARelease) {
    const struct {
        std::optional<n::BreathingPromptAction> answer;
        bool window;
        std::vector<std::string> released;
    } cases[] = {
        {n::StartNow{}, true, {}},
        {n::Finished{}, true, {}},
        {std::nullopt, true, {}},
        {n::Skip{}, false, {"BreathingPrompt"}},
        {n::Snooze{300}, false, {"BreathingPrompt after 300s"}},
    };
    for (const auto& c : cases) {
        Rig rig(rt.executor());
        rig.desktop->answer = c.answer;
        // The window the answer may open is warmed while the card is up.
        std::vector<std::string> expected{"warm BreathingPrompt", "card BreathingPrompt 30s"};
        // `fullscreen` of a new rig is true, hence "fullscreen on". The window requests follow the
        // card's notes, because the answer decides whether there is a window at all.
        if (c.window)
            expected.insert(expected.end(),
                            {"fullscreen on", "on top", "show", "focus", R"(triggered BreathingPrompt "Immediate")"});
        const std::string label = c.answer ? fmt::format("{}", *c.answer) : "no answer";
        // `present` has to run before `releases` is read: it is what waits for the outcome.
        EXPECT_EQ(rig.present(Reminder::BreathingPrompt, kCard), expected) << label;
        EXPECT_EQ(rig.releases(), c.released) << label;
    }
}

// A card nobody saw, or one whose page ended: the reminder ends for this interval (released
// without a delay) and no window opens; the second says so in the log.
TEST_F(PresentationTest, ALostCardReleasesTheReminderWithoutItsWindow) {
    const struct {
        n::CardLost::Why why;
        std::vector<std::string> logged;
    } cases[] = {
        {n::CardLost::Why::Unseen, {}},
        {n::CardLost::Why::PageEnded,
         {"WARN zeduv_lib::scheduler BreathingPrompt: the page of its card ended; dismissed for this interval"}},
    };
    for (const auto& c : cases) {
        Rig rig(rt.executor());
        rig.desktop->card_lost = n::CardLost{c.why};
        // Created for each case just before the showing, so the lines compared below belong to
        // that case alone.
        zeduv_test::LogCapture log;
        // The notes end at the card: no show, no focus and no "triggered" follow. The wait inside
        // `present` ends through the release instead.
        EXPECT_EQ(rig.present(Reminder::BreathingPrompt, kCard),
                  (std::vector<std::string>{"warm BreathingPrompt", "card BreathingPrompt 30s"}));
        EXPECT_EQ(rig.releases(), std::vector<std::string>{"BreathingPrompt"});
        EXPECT_EQ(log.lines(), c.logged);
    }
}

// Two parts on one rig: first a page that reports failure at once, then reports the test holds
// back and gives by index, to see which showing each of them counts for.
TEST_F(PresentationTest, AWindowWhosePageNeverStartsIsClosedAgain) {
    Rig rig(rt.executor());
    // Waits up to about 2 s for `n` releases and returns whatever has arrived, so a release that
    // fails to come shows up as a readable difference.
    const auto wait_releases = [&](std::size_t n) {
        for (int i = 0; i < 400 && rig.releases().size() < n; ++i) std::this_thread::sleep_for(5ms);
        return rig.releases();
    };
    rig.desktop->page_starts = false;
    zeduv_test::LogCapture log;
    rig.present(Reminder::MicroBreath, std::nullopt);
    EXPECT_EQ(wait_releases(1), std::vector<std::string>{"MicroBreath"});
    // The window is hidden and closed on the main thread just after the release: waited for too.
    for (int i = 0; i < 400 && rig.desktop->notes().size() < 4; ++i) std::this_thread::sleep_for(5ms);
    // Four notes in all. The micro window is shown and announced before the page's failure is
    // known, so it has to be hidden and its closing announced as well.
    EXPECT_EQ(rig.desktop->notes(),
              (std::vector<std::string>{"show", R"(triggered MicroBreath "Immediate")", "hide", "closed MicroBreath"}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR zeduv_lib::scheduler MicroBreath: the page of window "
                                                    "micro_breath_reminders did not start; closing it"});

    // The late report of an earlier showing leaves a later one alone; the later one's own counts.
    rig.desktop->page_starts = std::nullopt;
    // Two showings of the same reminder, neither reported yet: their callbacks wait at index 0 and
    // 1, and the second showing is the current one.
    rig.present(Reminder::BreathingPrompt, std::nullopt);
    rig.present(Reminder::BreathingPrompt, std::nullopt);
    rig.desktop->report(0)(false);
    // The one release is still that of MicroBreath from the first part: the failure reported for
    // index 0 has released nothing.
    EXPECT_EQ(rig.releases().size(), 1u);
    // The current showing reports a page that did start, which must not release the reminder
    // either.
    rig.desktop->report(1)(true);
    EXPECT_EQ(rig.releases().size(), 1u);
    rig.present(Reminder::BreathingPrompt, std::nullopt);
    // The third showing is the current one when its report arrives, so this failure does release
    // BreathingPrompt and the list grows to two.
    rig.desktop->report(2)(false);
    EXPECT_EQ(wait_releases(2), (std::vector<std::string>{"MicroBreath", "BreathingPrompt"}));
}

TEST_F(PresentationTest, WarmingReachesTheDesktopOnTheMainThread) {
    Rig rig(rt.executor());
    rig.presentation.warm(Reminder::MicroBreath);
    // No waiting is needed: the fake runs main-thread work inside the call, so the note is there
    // when `warm` returns.
    EXPECT_EQ(rig.desktop->notes(), std::vector<std::string>{"warm MicroBreath"});
    rig.desktop->main_thread_gone = true;
    rig.presentation.warm(Reminder::BreathingPrompt);  // dropped quietly
    EXPECT_EQ(rig.desktop->notes(), std::vector<std::string>{"warm MicroBreath"});
}

TEST_F(PresentationTest, EachReminderWindowGetsItsRequestsInOrder) {
    Rig rig(rt.executor());
    // The presentation skips the full-screen request for this reminder although the rig's
    // `fullscreen` is true at this point.
    EXPECT_EQ(rig.present(Reminder::MicroBreath, std::nullopt),
              (std::vector<std::string>{"show", R"(triggered MicroBreath "Immediate")"}))
        << "no card, no focus, no full screen for the micro window";

    // With the setting off the window is asked to leave full screen rather than not asked at all;
    // otherwise a window from an earlier full-screen showing would keep that state.
    rig.fullscreen = false;
    // The first two expected notes come from the micro showing above, since the notes run from the
    // start of the rig.
    EXPECT_EQ(rig.present(Reminder::BreathingPrompt, std::nullopt, ReminderOffer{"Ready?"}),
              (std::vector<std::string>{"show", R"(triggered MicroBreath "Immediate")", "fullscreen off", "on top",
                                        "show", "focus", R"(triggered BreathingPrompt {"Offer":{"text":"Ready?"}})"}))
        << "a window left full screen comes back at its size";

    // A refused request ends the sequence; the window is announced all the same.
    rig.desktop->refused = WindowRequest::AlwaysOnTopOn;
    rig.fullscreen = true;
    const auto notes = rig.present(Reminder::BreathingPrompt, std::nullopt);
    // The last three notes are enough to show the cut: "show" and "focus" would stand between "on
    // top" and "triggered" had the sequence gone on. The two showings before guarantee that there
    // are three notes to step back over.
    EXPECT_EQ(std::vector<std::string>(notes.end() - 3, notes.end()),
              (std::vector<std::string>{"fullscreen on", "on top", R"(triggered BreathingPrompt "Immediate")"}));
    // Nothing was released in the whole test: a window that was announced keeps its reminder on
    // screen, even after a refused request.
    EXPECT_TRUE(rig.releases().empty());
}

TEST_F(PresentationTest, AMissingWindowOrMainThreadReleasesTheReminderWithoutAnEvent) {
    Rig rig(rt.executor());
    rig.desktop->windows_exist = false;
    zeduv_test::LogCapture missing;
    // Asking `has_window` leaves no note, so an empty list means that neither a request nor a
    // "triggered" was made for the missing window.
    EXPECT_EQ(rig.present(Reminder::MicroBreath, std::nullopt), std::vector<std::string>{});
    EXPECT_EQ(rig.releases(), std::vector<std::string>{"MicroBreath"});
    EXPECT_EQ(missing.lines(), std::vector<std::string>{
                                   "ERROR zeduv_lib::scheduler MicroBreath: window micro_breath_reminders missing"});

    // Hiding a missing window still announces it closed.
    rig.presentation.hide(Reminder::MicroBreath);
    EXPECT_EQ(rig.desktop->notes(), std::vector<std::string>{"closed MicroBreath"});

    rig.desktop->windows_exist = true;
    rig.desktop->main_thread_gone = true;
    zeduv_test::LogCapture gone;
    // The one note is the "closed" left by `hide` above; this showing added none, because the work
    // handed to the main thread was refused before it ran.
    EXPECT_EQ(rig.present(Reminder::BreathingPrompt, std::nullopt), std::vector<std::string>{"closed MicroBreath"});
    EXPECT_EQ(rig.releases(), (std::vector<std::string>{"MicroBreath", "BreathingPrompt"}));
    EXPECT_EQ(gone.lines(), std::vector<std::string>{"ERROR zeduv_lib::scheduler BreathingPrompt: failed to show "
                                                     "window on main thread: the main loop has ended"});
}

// Reads each text into its type and writes it back, so one expected string covers both directions.
// Accepted input may be looser than what is written: the output has one form however the input was
// spelled.
TEST(ReminderEvents, PayloadsReadEveryAcceptedForm) {
    namespace pj = platform::json;
    // What each text reads as, written back compactly, or the start of its error.
    const auto mode = [](std::string_view text) {
        auto read = pj::from_text<ReminderMode>(text);
        return read ? pj::to_text(*read) : read.error().message();
    };
    const auto triggered = [](std::string_view text) {
        auto read = pj::from_text<ReminderTriggered>(text);
        return read ? pj::to_text(*read) : read.error().message();
    };
    const auto closed = [](std::string_view text) {
        auto read = pj::from_text<ReminderClosed>(text);
        return read ? pj::to_text(*read) : read.error().message();
    };
    // The cases cover fields by name or as an array in field order, a variant without content as a
    // string or as a key holding null, unknown keys that are ignored, and an optional text that
    // may be left out. A repeated field, a missing required one and an unknown variant are errors.
    const struct {
        std::function<std::string(std::string_view)> read;
        std::string_view text, expected;
    } cases[] = {
        {mode, R"("Immediate")", R"("Immediate")"},
        {mode, R"({"Immediate":null})", R"("Immediate")"},
        {mode, R"({"Offer":{}})", R"({"Offer":{"text":null}})"},
        {mode, R"({"Offer":{"text":"Ready?","other":1}})", R"({"Offer":{"text":"Ready?"}})"},
        {mode, R"({"Offer":["Ready?"]})", R"({"Offer":{"text":"Ready?"}})"},
        {mode, R"({"Offer":[null]})", R"({"Offer":{"text":null}})"},
        {mode, R"({"Offer":{"text":"a","text":"b"}})", "duplicate field `text`"},
        {mode, R"("Offer")", "invalid type"},
        {mode, R"("Later")", "unknown variant `Later`, expected `Immediate` or `Offer`"},
        {triggered, R"({"reminder":"MicroBreath","mode":"Immediate"})",
         R"({"reminder":"MicroBreath","mode":"Immediate"})"},
        {triggered, R"(["BreathingPrompt",{"Offer":{}}])",
         R"({"reminder":"BreathingPrompt","mode":{"Offer":{"text":null}}})"},
        {triggered, R"({"reminder":{"BreathingPrompt":null},"mode":"Immediate","x":2})",
         R"({"reminder":"BreathingPrompt","mode":"Immediate"})"},
        {triggered, R"({"reminder":"MicroBreath"})", "missing field `mode`"},
        {triggered, R"({"reminder":"MicroBreath","reminder":"MicroBreath","mode":"Immediate"})",
         "duplicate field `reminder`"},
        {triggered, R"({"reminder":"Nap","mode":"Immediate"})",
         "unknown variant `Nap`, expected `BreathingPrompt` or `MicroBreath`"},
        {closed, R"(["MicroBreath"])", R"({"reminder":"MicroBreath"})"},
        {closed, R"({})", "missing field `reminder`"},
    };
    for (const auto& c : cases) {
        // A prefix is compared because an error message may go on after the part given in the
        // table, such as "invalid type". For the successful cases the table holds the whole text.
        EXPECT_TRUE(c.read(c.text).starts_with(c.expected)) << c.text << " read as " << c.read(c.text);
    }
}
