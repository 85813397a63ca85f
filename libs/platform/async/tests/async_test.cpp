#include "platform/async/interval.hpp"
#include "platform/async/join_set.hpp"
#include "platform/async/mutex.hpp"
#include "platform/async/oneshot.hpp"
#include "platform/async/runtime.hpp"
#include "platform/async/timeout.hpp"
#include "platform/async/watch.hpp"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace platform::async;
using namespace std::chrono_literals;
namespace asio = boost::asio;

namespace {

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

// Coroutine lambdas take what they use as parameters, never as captures: the lambda object is
// gone by the time the coroutine runs, its parameters live in the coroutine frame.
void spawn(asio::io_context& io, asio::awaitable<void> task) {
    asio::co_spawn(io, std::move(task), [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
    });
}

}  // namespace

TEST(AsyncMutex, ServesWaitersInArrivalOrderAndGuardsMove) {
    asio::io_context io;
    AsyncMutex mutex;
    std::vector<int> order;
    auto first = mutex.try_lock();
    ASSERT_TRUE(first.owns_lock());
    EXPECT_FALSE(mutex.try_lock().owns_lock());
    for (int i = 0; i < 5; ++i) {
        spawn(io, [](AsyncMutex& mutex, std::vector<int>& order, int i) -> asio::awaitable<void> {
            auto guard = co_await mutex.lock();
            order.push_back(i);
            // Hand the guard to another holder; the lock stays taken until it dies.
            AsyncMutex::Guard moved = std::move(guard);
            EXPECT_FALSE(guard.owns_lock());  // NOLINT(bugprone-use-after-move): the moved-from guard is checked
            co_await sleep_for(1ms);
        }(mutex, order, i));
    }
    io.poll();  // all five are waiting now
    EXPECT_TRUE(order.empty());
    first.unlock();
    io.run();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(mutex.try_lock().owns_lock());
}

TEST(AsyncMutex, IsExclusiveAcrossWorkerThreads) {
    Runtime rt(4, 1);
    AsyncMutex mutex;
    struct Counts {
        int inside = 0, max_inside = 0, done = 0;
    } counts;
    rt.block_on([](Runtime& rt, AsyncMutex& mutex, Counts& counts) -> asio::awaitable<void> {
        JoinSet set(rt.executor());
        for (int i = 0; i < 50; ++i) {
            set.spawn([](AsyncMutex& mutex, Counts& c) -> asio::awaitable<void> {
                auto guard = co_await mutex.lock();
                c.max_inside = std::max(c.max_inside, ++c.inside);
                co_await sleep_for(100us);
                --c.inside;
                ++c.done;
            }(mutex, counts));
        }
        co_await set.join_all();
    }(rt, mutex, counts));
    const int max_inside = counts.max_inside, done = counts.done;
    EXPECT_EQ(max_inside, 1);
    EXPECT_EQ(done, 50);
}

asio::awaitable<void> receive(OneShotReceiver<int> rx, std::vector<std::string>& seen) {
    auto v = co_await rx.recv();
    seen.push_back(v ? std::to_string(*v) : "dropped");
}

TEST(OneShot, DeliversValueOrReportsTheDroppedSender) {
    asio::io_context io;
    std::vector<std::string> seen;
    {
        auto [tx, rx] = oneshot<int>();
        spawn(io, receive(std::move(rx), seen));
        io.poll();
        EXPECT_TRUE(tx.send(7));
    }
    {
        auto [tx, rx] = oneshot<int>();
        spawn(io, receive(std::move(rx), seen));
        io.poll();
        { auto gone = std::move(tx); }  // sender dropped without sending
    }
    {
        // The sender learns that nobody listens.
        auto [tx, rx] = oneshot<int>();
        { auto gone = std::move(rx); }
        EXPECT_TRUE(tx.is_closed());
        EXPECT_FALSE(tx.send(1));
    }
    io.run();
    EXPECT_EQ(seen, (std::vector<std::string>{"7", "dropped"}));
}

TEST(Watch, ReceiversSeeTheLatestValueAndTheEnd) {
    asio::io_context io;
    std::vector<int> seen;
    bool ended = false;
    auto sender = std::make_unique<WatchSender<int>>(0);
    spawn(io, [](WatchReceiver<int> rx, std::vector<int>& seen, bool& ended) -> asio::awaitable<void> {
        while ((co_await rx.changed()).has_value()) seen.push_back(rx.borrow());
        ended = true;
    }(sender->subscribe(), seen, ended));
    io.poll();
    sender->send(1);
    sender->send(2);  // before the receiver ran: only the latest is seen
    io.poll();
    sender->send(3);
    io.poll();
    EXPECT_EQ(sender->borrow(), 3);
    sender.reset();
    io.run();
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
    EXPECT_TRUE(ended);
}

TEST(Timeout, TheFirstToFinishWinsAndTheLoserIsCancelled) {
    asio::io_context io;
    AsyncMutex mutex;
    auto held = mutex.try_lock();
    std::vector<std::string> log;
    spawn(io, [](AsyncMutex& mutex, AsyncMutex::Guard held, std::vector<std::string>& log) -> asio::awaitable<void> {
        auto fast = co_await timeout(1s, []() -> asio::awaitable<int> { co_return 5; }());
        log.push_back(fast ? "value " + std::to_string(*fast) : "timed out");
        auto slow = co_await timeout(5ms, []() -> asio::awaitable<int> {
            co_await sleep_for(10s);
            co_return 1;
        }());
        log.push_back(slow ? "value" : "timed out");
        // A lock that times out leaves no waiter behind: the next unlock frees the mutex.
        auto lock = co_await timeout(5ms, mutex.lock());
        log.push_back(lock ? "locked" : "timed out");
        held.unlock();
        log.push_back(mutex.try_lock().owns_lock() ? "free" : "stuck");
        auto v = co_await timeout(1s, sleep_for(1ms));
        log.push_back(v ? "void done" : "timed out");
    }(mutex, std::move(held), log));
    io.run();
    EXPECT_EQ(log, (std::vector<std::string>{"value 5", "timed out", "timed out", "free", "void done"}));
}

TEST(Interval, NextDeadlineBurstsOrSkipsMissedTicks) {
    const SteadyTime t0{};
    const auto p = 10ms;
    const struct {
        std::chrono::milliseconds now_after_due;
        MissedTicks behaviour;
        std::chrono::milliseconds next_after_t0;
    } cases[] = {
        {0ms, MissedTicks::Burst, 10ms},  {0ms, MissedTicks::Skip, 10ms},  {9ms, MissedTicks::Skip, 10ms},
        {35ms, MissedTicks::Burst, 10ms},  // late: next one is due at once
        {35ms, MissedTicks::Skip, 40ms},  {40ms, MissedTicks::Skip, 50ms}, {10ms, MissedTicks::Skip, 20ms},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_deadline(t0, t0 + c.now_after_due, p, c.behaviour) - t0, c.next_after_t0)
            << c.now_after_due.count() << " " << static_cast<int>(c.behaviour);
    }
}

TEST(Interval, BurstCatchesUpWhileSkipDoesNot) {
    for (auto behaviour : {MissedTicks::Burst, MissedTicks::Skip}) {
        asio::io_context io;
        std::vector<std::chrono::milliseconds> dues;
        // When the consumer came back after the first tick, and when it had the overdue one.
        std::chrono::milliseconds back{}, overdue_had{};
        spawn(io,
              [](MissedTicks behaviour, std::vector<std::chrono::milliseconds>& dues, std::chrono::milliseconds& back,
                 std::chrono::milliseconds& overdue_had) -> asio::awaitable<void> {
                  Interval interval(co_await asio::this_coro::executor, 100ms, behaviour);
                  const SteadyTime first = co_await interval.tick();
                  std::this_thread::sleep_for(250ms);  // the consumer falls behind by two ticks and more
                  const auto since_first = [&] {
                      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                   first);
                  };
                  back = since_first();
                  for (int i = 0; i < 3; ++i) {
                      dues.push_back(
                          std::chrono::duration_cast<std::chrono::milliseconds>(co_await interval.tick() - first));
                      if (i == 0) overdue_had = since_first();
                  }
              }(behaviour, dues, back, overdue_had));
        io.run();
        ASSERT_EQ(dues.size(), 3u);
        if (behaviour == MissedTicks::Burst) {
            EXPECT_EQ(dues, (std::vector<std::chrono::milliseconds>{100ms, 200ms, 300ms}));
        } else {
            // The overdue tick fires once; the schedule then resumes at its next point ahead of the
            // moment the consumer came back (300 ms on a quiet machine; later when the sleep ran
            // long), on the same grid.
            EXPECT_EQ(dues[0], 100ms);
            EXPECT_EQ(dues[1].count() % 100, 0) << dues[1].count();
            EXPECT_GT(dues[1], back);
            EXPECT_LE(dues[1], overdue_had + 100ms);
            EXPECT_EQ(dues[2] - dues[1], 100ms);
        }
    }
}

TEST(JoinSet, AbortAllCancelsEveryTaskAndJoinReturns) {
    Runtime rt(2, 1);
    std::atomic<int> finished{0};
    rt.block_on([](Runtime& rt, std::atomic<int>& finished) -> asio::awaitable<void> {
        JoinSet set(rt.executor());
        for (int i = 0; i < 10; ++i) {
            set.spawn([](std::atomic<int>& finished) -> asio::awaitable<void> {
                co_await sleep_for(1h);
                ++finished;
            }(finished));
        }
        set.spawn([]() -> asio::awaitable<void> { co_return; }());
        // The task that ends at once leaves the set; the sleeping ones stay (a busy machine may
        // take a while to run it).
        for (int i = 0; i < 5000 && set.size() != 10u; ++i) co_await sleep_for(1ms);
        EXPECT_EQ(set.size(), 10u);
        set.abort_all();
        co_await set.join_all();
        EXPECT_EQ(set.size(), 0u);
    }(rt, finished));
    EXPECT_EQ(finished.load(), 0);
}

TEST(Runtime, RunsBlockingWorkOffTheWorkersAndPostsToMain) {
    Runtime rt(1, 1);
    const auto worker =
        rt.block_on([]() -> asio::awaitable<std::thread::id> { co_return std::this_thread::get_id(); }());
    const auto blocking = rt.block_on([](Runtime& rt) -> asio::awaitable<std::thread::id> {
        co_return co_await rt.run_blocking([] { return std::this_thread::get_id(); });
    }(rt));
    EXPECT_NE(worker, blocking);

    // Work that owns state: the pool's copy is destroyed exactly once, after the work ran.
    auto owned = std::make_shared<int>(7);
    const auto seen = rt.block_on([](Runtime& rt, std::shared_ptr<int> owned) -> asio::awaitable<int> {
        std::function<int()> work = [owned] { return *owned; };
        co_return co_await rt.run_blocking(work);
    }(rt, owned));
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(owned.use_count(), 1);

    std::vector<std::function<void()>> main_queue;
    set_main_thread_poster([&](std::function<void()> fn) { main_queue.push_back(std::move(fn)); });
    int ran = 0;
    post_to_main([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    ASSERT_EQ(main_queue.size(), 1u);
    main_queue.front()();
    EXPECT_EQ(ran, 1);
    set_main_thread_poster(nullptr);
}

// A race of two waits (`a || b`) whose two sides are woken at the same moment from two threads:
// the side that loses is cancelled by the winner while its own wake-up is on its way. Both must
// happen one after the other, whatever the number of workers, or the cancellation reaches a
// handler that the wake-up is destroying.
TEST(Runtime, ARaceWokenOnBothSidesAtOnceEndsCleanly) {
    using namespace boost::asio::experimental::awaitable_operators;
    Runtime rt(4, 1);
    constexpr int kRounds = 3000;
    std::atomic<int> done{0};
    for (int round = 0; round < kRounds; ++round) {
        WatchSender<int> a(0), b(0);
        std::promise<void> finished;
        auto ended = finished.get_future();
        rt.spawn([](WatchReceiver<int> a, WatchReceiver<int> b, std::promise<void>& finished,
                    std::atomic<int>& done) -> asio::awaitable<void> {
            (void)co_await (a.changed() || b.changed());
            done.fetch_add(1);
            finished.set_value();
        }(a.subscribe(), b.subscribe(), finished, done));
        std::atomic<int> ready{0};
        auto wake = [&ready](WatchSender<int>& sender) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            sender.send(1);
        };
        // Give the race a moment to park both sides, then wake them together.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        std::thread first(wake, std::ref(a));
        std::thread second(wake, std::ref(b));
        first.join();
        second.join();
        ASSERT_EQ(ended.wait_for(10s), std::future_status::ready) << "round " << round;
    }
    EXPECT_EQ(done.load(), kRounds);
}
