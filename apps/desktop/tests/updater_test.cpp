// The updater over a virtual clock: the loop's timing, the card's daily limit and its wait while
// a reminder is on screen, every step's status, log line and failure, the guards that keep
// checks and downloads single, and what quitting does in each state.
#include "updater/updater.hpp"
#include "platform/json/json.hpp"
#include "zeduv_test/log_capture.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <map>

namespace {

namespace asio = boost::asio;
namespace up = zeduv_lib::updater;
namespace nt = zeduv_lib::notifications;
using namespace std::chrono_literals;
using Clock = up::UpdaterHost::Clock;
using zeduv_test::LogCapture;

using Result = std::expected<void, std::string>;
// Wraps the text as the error side of a Result, so a whole install result can be compared in one
// EXPECT_EQ, error text included.
Result failed(std::string text) { return std::unexpected(std::move(text)); }

// The bytes carry the version that was downloaded, so the client's `installed` list shows which
// package reached install().
struct FakePackage : up::Package {
    std::string bytes;
};

// A scripted update server. As it stands it offers 1.7.0 and delivers 1000 bytes in two chunks,
// which makes the progress 0.4 and then 1.0. An error field that is set makes its step fail on
// every call until the test resets it.
struct FakeClient : up::UpdateClient {
    std::optional<std::string> offered = "1.7.0";
    std::optional<std::string> check_error, download_error, install_error;
    std::vector<std::size_t> chunks = {400, 600};
    std::optional<std::uint64_t> total = 1000;
    std::function<void()> during_install;
    int checks = 0, downloads = 0;
    std::vector<std::string> installed;
    // FakeHost replaces this with its virtual seconds; a client used without a host records 0 for
    // every check.
    std::function<long()> clock = [] { return 0L; };
    std::vector<long> check_times;

    // The call is counted and timed before the outcome is chosen, so failed checks appear in
    // `checks` and `check_times` too. An error wins over an offer; no offer is a success that
    // holds an empty optional.
    std::expected<std::optional<Update>, std::string> check() override {
        ++checks;
        check_times.push_back(clock());
        if (check_error) return std::unexpected(*check_error);
        if (!offered) return std::optional<Update>();
        return std::optional<Update>(Update{.version = *offered, .current_version = "1.6.2", .url = "https://x/p"});
    }
    // The chunks are reported before the error is looked at, so a failing download has already
    // shown progress, as one whose signature is refused at the end would. on_finish runs only on
    // success.
    std::expected<std::shared_ptr<const up::Package>, std::string> download(
        const Update& update, const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
        const std::function<void()>& on_finish) override {
        ++downloads;
        for (auto c : chunks) on_chunk(c, total);
        if (download_error) return std::unexpected(*download_error);
        on_finish();
        auto p = std::make_shared<FakePackage>();
        p->bytes = "package " + update.version;
        return p;
    }
    // The hook runs before the error is looked at, so a test can act in the middle of an install
    // that succeeds as well as one that fails. The downcast holds because download() above makes
    // nothing but FakePackage. A failed install leaves `installed` as it was.
    std::expected<void, std::string> install(const Update&, const up::Package& package) override {
        if (during_install) during_install();
        if (install_error) return std::unexpected(*install_error);
        installed.push_back(static_cast<const FakePackage&>(package).bytes);
        return {};
    }
};

// The program around the updater, on a virtual clock: time moves only when every task waits.
struct FakeHost : up::UpdaterHost {
    asio::io_context io;
    // Recorded times are differences from `start`, so the 100 h offset never shows in a test's
    // numbers.
    Clock::time_point start = Clock::time_point(100h), t = start;
    // Ordered by wake time, so begin() is always the next task due. Sleepers with the same wake
    // time keep the order in which they went to sleep.
    std::multimap<Clock::time_point, std::shared_ptr<asio::steady_timer>> sleepers;
    std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>();
    std::optional<std::string> build_error;
    bool auto_download_on = false;
    bool settings_shown = false;
    std::function<bool(long)> reminder = [](long) { return false; };
    // Answers are used up from the front, one per card; once the queue is empty a card returns no
    // answer.
    std::deque<std::optional<nt::UpdateNotificationAction>> answers;
    // How much virtual time each piece of blocking work takes. At 0 the work runs without
    // suspending.
    std::chrono::seconds blocking{0};
    std::vector<std::string> events;
    std::vector<long> cards;
    int restarts = 0, exits = 0;

    FakeHost() {
        // The lambda holds a plain pointer to the host, so the client must not be asked to check
        // after its host is gone.
        client->clock = [this] { return seconds(); };
    }
    long seconds() const { return std::chrono::duration_cast<std::chrono::seconds>(t - start).count(); }

    Clock::time_point now() override { return t; }
    // A time that is already reached returns at once and leaves no sleeper behind. Otherwise the
    // task parks on a timer that never expires by itself; only run_until wakes it, by cancelling
    // that timer.
    asio::awaitable<void> sleep_until(Clock::time_point when) override {
        if (when <= t) co_return;
        // Shared between the map and this coroutine's frame, so the timer outlives the erase in
        // run_until until the wait has returned.
        auto timer = std::make_shared<asio::steady_timer>(io, asio::steady_timer::time_point::max());
        sleepers.emplace(when, timer);
        boost::system::error_code ec;
        // The cancel arrives as an error code. Without redirect_error it would be thrown into the
        // sleeping task and end it.
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    // Detached: a task's result and any exception it throws are dropped, so a test that needs a
    // result has to have the task store it, as install_now does.
    void spawn(asio::awaitable<void> task) override { asio::co_spawn(io, std::move(task), asio::detached); }
    // The time passes first and the work runs at its end. With 30000 s of blocking, a check
    // started at 30 is therefore recorded by the client at 30030.
    asio::awaitable<void> run_blocking(std::function<void()> work) override {
        co_await sleep_until(t + blocking);
        work();
    }
    std::expected<std::shared_ptr<up::UpdateClient>, std::string> build_client() override {
        if (build_error) return std::unexpected(*build_error);
        return client;
    }
    bool auto_download() override { return auto_download_on; }
    // Kept as JSON text, in which "state" comes first; that lets count() pick out one state by
    // prefix, whatever version or progress follows.
    void emit(const up::UpdateStatus& status) override { events.push_back(platform::json::to_text(status)); }
    bool reminder_on_screen() override { return reminder(seconds()); }
    asio::awaitable<bool> settings_visible() override { co_return settings_shown; }
    // Every card must be the same request, so a wrong type or duration fails whichever test shows
    // it. The answer comes back in the same virtual second.
    asio::awaitable<std::optional<nt::UpdateNotificationAction>> present_card(nt::Notification request) override {
        EXPECT_EQ(request, (nt::Notification{nt::NotificationType::UpdateReady, 30}));
        cards.push_back(seconds());
        if (answers.empty()) co_return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        co_return answer;
    }
    void restart() override { ++restarts; }
    void exit() override { ++exits; }

    // Runs everything that is ready, then moves the clock to the next sleeper, up to `limit`
    // seconds after the start.
    void run_until(long limit) {
        for (;;) {
            // poll() stops the context when it runs out of work, and a stopped context runs
            // nothing more until it is restarted.
            io.restart();
            io.poll();
            // The limit is inclusive: with a limit of 30, a task sleeping until 30 is still woken.
            // Tasks due later stay asleep for the next call.
            if (sleepers.empty() || sleepers.begin()->first > start + std::chrono::seconds(limit)) break;
            // The pair is copied, so the timer is still held after its entry is erased.
            auto [when, timer] = *sleepers.begin();
            sleepers.erase(sleepers.begin());
            // The clock moves before the wake-up, so the woken task reads its own wake time from
            // now() and computes its next one from there.
            t = when;
            timer->cancel();
        }
        // With nothing more due, the clock still moves on to the limit, so a following call that
        // starts from seconds() counts from there. A limit in the past never turns the clock back.
        if (t < start + std::chrono::seconds(limit)) t = start + std::chrono::seconds(limit);
    }
    // Runs `fn` at `at` seconds after the start.
    void at(long at, std::function<asio::awaitable<void>()> fn) {
        // The lambda takes everything as parameters because those are copied into the coroutine's
        // frame. Captures would belong to the temporary lambda, which is gone before the task
        // wakes. `fn` lives in the frame as well, so its own coroutine can keep using its captures
        // until it ends.
        spawn([](FakeHost* self, long at, std::function<asio::awaitable<void>()> fn) -> asio::awaitable<void> {
            co_await self->sleep_until(self->start + std::chrono::seconds(at));
            co_await fn();
        }(this, at, std::move(fn)));
    }
    std::size_t count(std::string_view prefix) const {
        return std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.starts_with(prefix); });
    }
};

// Tasks are handed copies of `updater`, while the tests read status() from the fixture's own. This
// works because copies share one state.
struct UpdaterSteps : ::testing::Test {
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    up::Updater updater{host};
    void start_loop() {
        host->spawn([](up::Updater u) -> asio::awaitable<void> { co_await u.run(); }(updater));
    }
    // The spaces on both sides match the module name as a whole word, so lines from modules whose
    // names merely begin the same way are left out.
    std::vector<std::string> updater_lines(const LogCapture& log) const {
        std::vector<std::string> out;
        for (auto& l : log.lines())
            if (l.find(" zeduv_lib::updater ") != std::string::npos) out.push_back(l);
        return out;
    }
    // The task writes through a pointer to a local, so the install has to finish within the 60
    // virtual seconds given here. The clock moves on by those 60 s in any case: after an install
    // at 64830 it stands at 64890.
    std::expected<void, std::string> install_now(bool restart) {
        std::optional<std::expected<void, std::string>> result;
        host->spawn([](up::Updater u, bool restart, auto* result) -> asio::awaitable<void> {
            result->emplace(co_await u.install(restart));
        }(updater, restart, &result));
        host->run_until(host->seconds() + 60);
        return result.value_or(std::unexpected(std::string("did not finish")));
    }
    // Runs a check or a download the way a command asks for it, with `false`. The limit is the
    // current second, so only work that needs no virtual time completes; use it with `blocking` at
    // 0.
    void command(asio::awaitable<void> (up::Updater::*op)(bool) const) {
        host->spawn([](up::Updater u, auto op) -> asio::awaitable<void> { co_await (u.*op)(false); }(updater, op));
        host->run_until(host->seconds());
    }
};

TEST(UpdateStatus, JsonAndLogForms) {
    // A null `debug` skips the log form. The 0.37 case also pins the number's width: 0.37f widened
    // to a double would print as 0.3700000047683716.
    const struct {
        up::UpdateStatus status;
        const char* json;
        const char* debug;
    } cases[] = {
        {up::Idle{}, R"({"state":"idle"})", "Idle"},
        {up::Checking{}, R"({"state":"checking"})", "Checking"},
        {up::Available{"1.4.0"}, R"({"state":"available","version":"1.4.0"})", R"(Available { version: "1.4.0" })"},
        {up::Downloading{"1.4.0", 0.37f}, R"({"state":"downloading","version":"1.4.0","progress":0.37})", nullptr},
        {up::Downloading{"1.4.0", std::nullopt}, R"({"state":"downloading","version":"1.4.0","progress":null})",
         nullptr},
        {up::Ready{""}, R"({"state":"ready","version":""})", R"(Ready { version: "" })"},
        {up::Installing{"1.4.0"}, R"({"state":"installing","version":"1.4.0"})", R"(Installing { version: "1.4.0" })"},
        {up::Error{"bad \"x\"\n"}, R"({"state":"error","message":"bad \"x\"\n"})",
         R"(Error { message: "bad \"x\"\n" })"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::json::to_text(c.status), c.json);
        if (c.debug) {
            EXPECT_EQ(up::debug_text(c.status), c.debug);
        }
    }
}

TEST_F(UpdaterSteps, SetStatusAnnouncesChangesOnlyAndNeverLogsDownloading) {
    LogCapture log;
    updater.set_status(up::Idle{});  // the initial status: no change
    // Eight statuses, five events: the second Available, the second Downloading without progress
    // and the second Error equal the status before them. A change of progress alone counts as a
    // change.
    for (const up::UpdateStatus& s :
         std::vector<up::UpdateStatus>{up::Available{"1.7.0"}, up::Available{"1.7.0"}, up::Downloading{"1.7.0", 0.0f},
                                       up::Downloading{"1.7.0", 0.5f}, up::Downloading{"1.7.0", std::nullopt},
                                       up::Downloading{"1.7.0", std::nullopt}, up::Error{"x"}, up::Error{"x"}})
        updater.set_status(s);
    EXPECT_EQ(host->events, (std::vector<std::string>{R"({"state":"available","version":"1.7.0"})",
                                                      R"({"state":"downloading","version":"1.7.0","progress":0.0})",
                                                      R"({"state":"downloading","version":"1.7.0","progress":0.5})",
                                                      R"({"state":"downloading","version":"1.7.0","progress":null})",
                                                      R"({"state":"error","message":"x"})"}));
    EXPECT_EQ(updater_lines(log),
              (std::vector<std::string>{R"(INFO zeduv_lib::updater updater: Available { version: "1.7.0" })",
                                        R"(INFO zeduv_lib::updater updater: Error { message: "x" })"}));
}

TEST_F(UpdaterSteps, WithoutAutoDownloadTheLoopChecksEverySixHoursAndOffersTheCardOncePerDay) {
    start_loop();
    host->run_until(29);
    EXPECT_EQ(host->client->checks, 0);
    EXPECT_TRUE(std::holds_alternative<up::Idle>(updater.status()));

    // The limit falls exactly on the sixth check: 30 + 5 * 21600 = 108030.
    host->run_until(30 + 86400 + 21600);
    EXPECT_EQ(host->client->check_times, (std::vector<long>{30, 21630, 43230, 64830, 86430, 108030}));
    // The four ticks between are less than 86400 s after the first card, so they check without
    // offering it.
    EXPECT_EQ(host->cards, (std::vector<long>{30, 86430}));
    EXPECT_EQ(host->events.front(), R"({"state":"checking"})");
    // Each check passes through Checking, so the same Available is a change again every time and
    // is announced six times.
    EXPECT_EQ(host->count(R"({"state":"available")"), 6u);
    EXPECT_EQ(host->client->downloads, 0);
}

TEST_F(UpdaterSteps, ALateTickFiresWhenThePassEndsAndCountsTheNextFromThere) {
    host->blocking = std::chrono::seconds(30000);  // each check takes longer than the period
    // With nothing offered, no card or download adds to the length of a pass.
    host->client->offered.reset();
    start_loop();
    host->run_until(30 + 3 * 30000 + 10);
    // Passes start at 30, then as soon as the previous one ends (30030, 60030, 90030); each
    // reaches the server 30000 s after it started. Late ticks are neither made up nor bunched.
    EXPECT_EQ(host->client->check_times, (std::vector<long>{30030, 60030, 90030}));
    // One more than the server saw: the pass begun at 90030 has announced itself, but its check
    // would reach the server only at 120030, past the limit of 90040.
    EXPECT_EQ(host->count(R"({"state":"checking"})"), 4u);
}

TEST_F(UpdaterSteps, WithAutoDownloadTheCardFollowsTheDownloadAndReadyIsNeverCheckedAgain) {
    LogCapture log;
    host->auto_download_on = true;
    // Each chunk is 0.4 % of the total, so most chunks stay within the same whole percent and must
    // not be announced.
    host->client->chunks.assign(250, 1000);
    host->client->total = 250000;
    start_loop();
    host->run_until(30 + 2 * 86400);

    // The later ticks still run, as the daily cards show, but with an update ready they do not ask
    // the server.
    EXPECT_EQ(host->client->checks, 1);
    EXPECT_EQ(host->cards, (std::vector<long>{30, 86430, 172830}));
    // Progress: 0 at the start, then once per whole percent.
    const auto downloading = host->count(R"({"state":"downloading")");
    // One event for 0 and one for each percent from 1 to 100, out of 250 chunks.
    EXPECT_EQ(downloading, 101u);
    EXPECT_EQ(host->events.front(), R"({"state":"checking"})");
    EXPECT_EQ(host->events[1], R"({"state":"downloading","version":"1.7.0","progress":0.0})");
    // Index 0 is Checking and the downloading events fill 1 to 101, so the count is also the index
    // of the last of them.
    EXPECT_EQ(host->events[downloading], R"({"state":"downloading","version":"1.7.0","progress":1.0})");
    EXPECT_EQ(host->events.back(), R"({"state":"ready","version":"1.7.0"})");
    // No Available line: with automatic download the status goes from Checking straight to
    // Downloading, and neither of those is logged.
    EXPECT_EQ(updater_lines(log),
              (std::vector<std::string>{"INFO zeduv_lib::updater updater: found 1.7.0 (current 1.6.2)",
                                        "INFO zeduv_lib::updater updater: download finished",
                                        R"(INFO zeduv_lib::updater updater: Ready { version: "1.7.0" })"}));
}

TEST_F(UpdaterSteps, ProgressWithoutOrWithAZeroLength) {
    host->auto_download_on = true;
    // Without a total all three chunks give the same status, progress null, which is announced
    // once. Together with the 0.0 at the start that makes two downloading events.
    host->client->total.reset();
    host->client->chunks = {10, 10, 10};
    command(&up::Updater::check);
    EXPECT_EQ(host->count(R"({"state":"downloading","version":"1.7.0","progress":null})"), 1u);
    EXPECT_EQ(host->count(R"({"state":"downloading")"), 2u);

    // A total of 0 counts as 1: the progress is the byte count itself.
    auto other = std::make_shared<FakeHost>();
    up::Updater second(other);
    other->auto_download_on = true;
    other->client->total = 0;
    other->client->chunks = {1, 2};
    other->spawn([](up::Updater u) -> asio::awaitable<void> { co_await u.check(false); }(second));
    other->run_until(0);
    // Bytes add up over the chunks: 1 / 1 = 1.0, then (1 + 2) / 1 = 3.0. The progress is not
    // capped at 1.
    EXPECT_EQ(other->count(R"({"state":"downloading","version":"1.7.0","progress":1.0})"), 1u);
    EXPECT_EQ(other->count(R"({"state":"downloading","version":"1.7.0","progress":3.0})"), 1u);
    EXPECT_TRUE(other->cards.empty());  // a command's download never shows the card
}

TEST_F(UpdaterSteps, TheCardWaitsForAReminderAndSkipsAnOpenSettingsWindow) {
    LogCapture log;
    // While a reminder is up the card is tried again every 60 s, not at the next six-hour tick.
    host->reminder = [](long s) { return s < 180; };
    start_loop();
    host->run_until(300);
    EXPECT_EQ(host->cards, (std::vector<long>{210}));  // asked at 30, 90, 150; shown at 210

    auto other = std::make_shared<FakeHost>();
    up::Updater second(other);
    other->settings_shown = true;
    other->spawn([](up::Updater u) -> asio::awaitable<void> { co_await u.run(); }(second));
    other->run_until(30);
    EXPECT_TRUE(other->cards.empty());
    other->settings_shown = false;
    // The daily clock was not started: the next tick offers the card again.
    other->run_until(21630);
    // 21630 is well within a day of 30. Had the skipped card counted as shown, none would come
    // before 86430.
    EXPECT_EQ(other->cards, (std::vector<long>{21630}));
    const auto lines = updater_lines(log);
    // The capture covers both updaters; the one line belongs to the second, at 30, as the first
    // never had its settings window open.
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "INFO zeduv_lib::updater updater: settings open, skipping notification"),
        1);
}

TEST_F(UpdaterSteps, TheCardsAnswers) {
    LogCapture log;
    // RestartNow for an update that is only available changes nothing; Download downloads and
    // offers the card again at once; RestartNow then installs and restarts.
    host->answers = {nt::UpdateNotificationAction{nt::RestartNow{}}, nt::UpdateNotificationAction{nt::Download{}},
                     nt::UpdateNotificationAction{nt::RestartNow{}}};
    start_loop();
    // The first card appears here and takes the first RestartNow. No package exists yet, so the
    // update stays available.
    host->run_until(30);
    EXPECT_TRUE(std::holds_alternative<up::Available>(updater.status()));
    // `true` offers the card although today's has been shown. This one call leads through the
    // second and third answers, all within second 30.
    updater.notify(true);
    host->run_until(30);
    EXPECT_EQ(host->cards, (std::vector<long>{30, 30, 30}));
    EXPECT_EQ(host->client->installed, (std::vector<std::string>{"package 1.7.0"}));
    EXPECT_EQ(host->restarts, 1);
    EXPECT_EQ(host->exits, 0);
    const auto lines = updater_lines(log);
    // An install with a restart logs its result before the test ends with one restart and no
    // separate exit.
    EXPECT_EQ(lines.back(), "INFO zeduv_lib::updater updater: installed 1.7.0 restart=true");
}

TEST_F(UpdaterSteps, FailuresSetErrorAndTheNextTickStartsOver) {
    LogCapture log;
    host->auto_download_on = true;
    // The client cannot even be built, so this pass fails before the server is asked.
    host->build_error = "no key";
    start_loop();
    host->run_until(30);
    EXPECT_EQ(updater.status(), up::UpdateStatus(up::Error{"no key"}));

    // Each stage clears one error and sets the next, so every tick gets one step further than the
    // last: build, check, download, install.
    host->build_error.reset();
    host->client->check_error = "offline";
    host->run_until(21630);
    EXPECT_EQ(updater.status(), up::UpdateStatus(up::Error{"offline"}));

    host->client->check_error.reset();
    host->client->download_error = "signature verification failed";
    host->run_until(43230);
    EXPECT_EQ(updater.status(), up::UpdateStatus(up::Error{"signature verification failed"}));
    // The failed download removed the pending update.
    command(&up::Updater::download);
    // Still the one failed transfer from 43230: the command found no pending update and never
    // reached the client.
    EXPECT_EQ(host->client->downloads, 1);

    host->client->download_error.reset();
    host->client->install_error = "disk full";
    host->run_until(64830);
    EXPECT_EQ(updater.status(), up::UpdateStatus(up::Ready{"1.7.0"}));
    // A failed install is reported twice, as the returned error and as the status.
    EXPECT_EQ(install_now(true), failed("disk full"));
    EXPECT_EQ(updater.status(), up::UpdateStatus(up::Error{"disk full"}));
    // Package and pending update are gone.
    EXPECT_EQ(install_now(true), failed("No downloaded update to install"));
    // With nothing to install, the error goes only to the caller; the status keeps the earlier
    // failure, and the log below has no line for this attempt.
    EXPECT_EQ(updater.status(), up::UpdateStatus(up::Error{"disk full"}));

    // After a failed install the next tick finds the update again and downloads it anew.
    host->client->install_error.reset();
    host->run_until(86430);
    EXPECT_EQ(updater.status(), up::UpdateStatus(up::Ready{"1.7.0"}));
    // One transfer each at 43230, 64830 and 86430. The package from 64830 was not kept after its
    // install failed.
    EXPECT_EQ(host->client->downloads, 3);

    // The whole log in order, so an extra or missing line fails too. Checking and Downloading
    // never appear in it.
    EXPECT_EQ(updater_lines(log),
              (std::vector<std::string>{
                  R"(WARN zeduv_lib::updater updater: check failed: no key)",
                  R"(INFO zeduv_lib::updater updater: Error { message: "no key" })",
                  R"(WARN zeduv_lib::updater updater: check failed: offline)",
                  R"(INFO zeduv_lib::updater updater: Error { message: "offline" })",
                  "INFO zeduv_lib::updater updater: found 1.7.0 (current 1.6.2)",
                  "ERROR zeduv_lib::updater updater: download failed: signature verification failed",
                  R"(INFO zeduv_lib::updater updater: Error { message: "signature verification failed" })",
                  "WARN zeduv_lib::updater updater: download requested without an update",
                  "INFO zeduv_lib::updater updater: found 1.7.0 (current 1.6.2)",
                  "INFO zeduv_lib::updater updater: download finished",
                  R"(INFO zeduv_lib::updater updater: Ready { version: "1.7.0" })",
                  R"(INFO zeduv_lib::updater updater: Installing { version: "1.7.0" })",
                  "ERROR zeduv_lib::updater updater: install failed: disk full",
                  R"(INFO zeduv_lib::updater updater: Error { message: "disk full" })",
                  "INFO zeduv_lib::updater updater: found 1.7.0 (current 1.6.2)",
                  "INFO zeduv_lib::updater updater: download finished",
                  R"(INFO zeduv_lib::updater updater: Ready { version: "1.7.0" })"}));
}

TEST_F(UpdaterSteps, ChecksAndDownloadsNeverOverlap) {
    host->auto_download_on = false;
    // The loop's check lasts from 30 to 40, so the command at 35 falls inside it. Likewise the
    // download asked for at 200 lasts until 210, and the second request comes at 205.
    host->blocking = 10s;
    start_loop();
    // A command's check during the loop's check does nothing.
    host->at(35, [&]() -> asio::awaitable<void> { co_await updater.check(false); });
    // The check ends with the update only available, which leaves it pending for the downloads
    // below.
    host->run_until(100);
    EXPECT_EQ(host->client->checks, 1);
    EXPECT_EQ(host->count(R"({"state":"checking"})"), 1u);

    // Two downloads asked at once (the card and the settings window): one transfer.
    host->at(200, [&]() -> asio::awaitable<void> { co_await updater.download(true); });
    host->at(205, [&]() -> asio::awaitable<void> { co_await updater.download(false); });
    host->run_until(300);
    EXPECT_EQ(host->client->downloads, 1);
    EXPECT_EQ(updater.status(), up::UpdateStatus(up::Ready{"1.7.0"}));
    // The single transfer leaves a usable package; Result{} is success.
    EXPECT_EQ(install_now(true), Result{});
}

TEST_F(UpdaterSteps, AnEmptyCheckKeepsTheEarlierPendingUpdate) {
    command(&up::Updater::check);
    EXPECT_EQ(updater.status(), up::UpdateStatus(up::Available{"1.7.0"}));
    EXPECT_TRUE(host->cards.empty());
    // The server now offers nothing. The status follows that answer, but the update found by the
    // first check stays pending.
    host->client->offered.reset();
    command(&up::Updater::check);
    EXPECT_EQ(updater.status(), up::UpdateStatus(up::Idle{}));
    command(&up::Updater::download);
    // The download starts from Idle: what counts is the pending update, not the status shown.
    EXPECT_EQ(updater.status(), up::UpdateStatus(up::Ready{"1.7.0"}));
}

TEST_F(UpdaterSteps, QuitInEveryState) {
    // Idle and downloading: at once.
    updater.quit();
    // quit() exits within the call itself, with no run_until needed.
    EXPECT_EQ(host->exits, 1);
    updater.set_status(up::Downloading{"1.7.0", 0.5f});
    updater.quit();
    // The fake exit only counts, so the same updater can be asked to quit again in another state.
    EXPECT_EQ(host->exits, 2);
    EXPECT_TRUE(host->client->installed.empty());

    // The remaining case, an update ready to install: quitting installs it first, and the program
    // exits without a restart whether or not that install succeeds.
    for (bool fails : {false, true}) {
        auto h = std::make_shared<FakeHost>();
        up::Updater u(h);
        // A new capture for each round, so the lines of the successful install cannot satisfy the
        // failing one.
        LogCapture log;
        h->auto_download_on = true;
        if (fails) h->client->install_error = "denied";
        h->spawn([](up::Updater u) -> asio::awaitable<void> { co_await u.check(false); }(u));
        h->run_until(0);
        u.quit();
        // Here quitting needs the loop to run, because the install is a task of its own and the
        // exit follows it.
        h->run_until(0);
        EXPECT_EQ(h->exits, 1) << fails;
        EXPECT_EQ(h->restarts, 0) << fails;
        const auto lines = updater_lines(log);
        EXPECT_NE(
            std::find(lines.begin(), lines.end(), "INFO zeduv_lib::updater updater: installing update before quitting"),
            lines.end());
        const std::string outcome = fails ? "ERROR zeduv_lib::updater updater: install failed: denied"
                                          : "INFO zeduv_lib::updater updater: installed 1.7.0 restart=false";
        EXPECT_NE(std::find(lines.begin(), lines.end(), outcome), lines.end()) << fails;
    }
}

TEST_F(UpdaterSteps, QuitDuringAnInstallWaitsForIt) {
    for (bool fails : {false, true}) {
        auto h = std::make_shared<FakeHost>();
        up::Updater u(h);
        h->auto_download_on = true;
        if (fails) h->client->install_error = "denied";
        // -1 means the hook never ran, which keeps that case apart from an exit count of 0.
        int exits_during_install = -1;
        // Quits from inside the install and notes at once whether the program has already exited;
        // an exit here would cut the install short.
        h->client->during_install = [&] {
            u.quit();
            exits_during_install = h->exits;
        };
        h->spawn([](up::Updater u) -> asio::awaitable<void> { co_await u.check(false); }(u));
        h->run_until(0);
        // The install asks for a restart, so the quit request and the restart meet in one install.
        h->spawn([](up::Updater u) -> asio::awaitable<void> { (void)co_await u.install(true); }(u));
        h->run_until(0);
        EXPECT_EQ(exits_during_install, 0) << fails;
        EXPECT_EQ(h->exits, 1) << fails;
        // After a success both are carried out, one restart and one exit. After a failure there is
        // nothing to restart into, and only the exit remains.
        EXPECT_EQ(h->restarts, fails ? 0 : 1) << fails;
    }
}

}  // namespace
