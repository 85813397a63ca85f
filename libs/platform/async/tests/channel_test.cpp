/*
 * Drives the channel, the one-shot channel and the cancellation token by hand on one io_context.
 * Tests start coroutines through spawn; io.poll() runs them until none is ready and leaves the
 * waiting ones suspended, so that a test can check or change the state in between, and io.run()
 * carries on until no work is left.
 */
#include "platform/async/channel.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/async/oneshot.hpp"
#include "platform/async/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <vector>

using namespace platform::async;
namespace asio = boost::asio;

namespace {

void spawn(asio::io_context& io, asio::awaitable<void> task) {
    // An exception that escapes the coroutine arrives here and is rethrown out of io.poll() or
    // io.run() into the test, which then fails; with a detached spawn it would be lost.
    asio::co_spawn(io, std::move(task), [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
    });
}

}  // namespace

TEST(Channel, FullChannelMakesSendersWaitInTurnAndKeepsTheOrder) {
    asio::io_context io;
    auto [tx, rx] = channel<int>(2);
    std::vector<int> accepted;
    // Five senders start at once; two fit, three wait.
    for (int i = 0; i < 5; ++i) {
        // The lambda captures nothing: parameters live in the coroutine's frame, while captures
        // would die with this temporary lambda at the end of the statement, before the body runs.
        spawn(io, [](Sender<int> tx, std::vector<int>& accepted, int i) -> asio::awaitable<void> {
            if (co_await tx.send(i)) accepted.push_back(i);
        }(tx, accepted, i));
    }
    io.poll();
    EXPECT_EQ(accepted, (std::vector<int>{0, 1}));
    std::vector<int> received;
    spawn(io, [](Receiver<int>& rx, std::vector<int>& received) -> asio::awaitable<void> {
        while (auto v = co_await rx.recv()) received.push_back(*v);
    }(rx, received));
    { auto gone = std::move(tx); }  // the five copies still send; the end comes after the last
    // Each value received makes room for the next waiting sender, so 2, 3 and 4 follow in turn.
    io.run();
    EXPECT_EQ(received, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(accepted, received);
}

TEST(Channel, DroppingTheReceiverRefusesSendsAndDropsWhatWasQueued) {
    asio::io_context io;
    // A one-shot sender as the item makes a drop visible: its receiver gets SenderDropped when it
    // is destroyed unused.
    auto [tx, rx] = channel<OneShotSender<int>>(1);
    auto [a_tx, a_rx] = oneshot<int>();
    auto [b_tx, b_rx] = oneshot<int>();
    bool second_sent = true;
    spawn(io,
          [](Sender<OneShotSender<int>> tx, OneShotSender<int> a, OneShotSender<int> b,
             bool& second_sent) -> asio::awaitable<void> {
              co_await tx.send(std::move(a));                // queued
              second_sent = co_await tx.send(std::move(b));  // waits for room, then is refused
          }(tx, std::move(a_tx), std::move(b_tx), second_sent));
    io.poll();
    { auto gone = std::move(rx); }
    io.run();
    EXPECT_FALSE(second_sent);
    EXPECT_TRUE(tx.is_closed());
    // Both answer channels were dropped: their receivers learn it.
    std::vector<RecvError> errors;
    spawn(
        io,
        [](OneShotReceiver<int>& a, OneShotReceiver<int>& b, std::vector<RecvError>& errors) -> asio::awaitable<void> {
            errors.push_back((co_await a.recv()).error());
            errors.push_back((co_await b.recv()).error());
        }(a_rx, b_rx, errors));
    // An io_context that ran out of work stays stopped; without the restart, run() would return at
    // once and `errors` would stay empty.
    io.restart();
    io.run();
    EXPECT_EQ(errors, (std::vector<RecvError>{RecvError::SenderDropped, RecvError::SenderDropped}));
}

TEST(Channel, AClosedChannelHandsOverWhatIsQueuedThenEnds) {
    asio::io_context io;
    // With room for four, the second send can be refused only because of the close, not for lack
    // of space.
    auto [tx, rx] = channel<int>(4);
    std::vector<std::optional<int>> got;
    spawn(io, [](Sender<int> tx, Receiver<int>& rx, std::vector<std::optional<int>>& got) -> asio::awaitable<void> {
        co_await tx.send(1);
        rx.closer().close();
        const bool refused = !(co_await tx.send(2));
        EXPECT_TRUE(refused);
        got.push_back(co_await rx.recv());
        got.push_back(co_await rx.recv());  // ends although a sender is still there
    }(std::move(tx), rx, got));
    io.run();
    EXPECT_EQ(got, (std::vector<std::optional<int>>{1, std::nullopt}));
}

TEST(CancellationToken, WakesWaitersAndRunsCallbacksOnce) {
    asio::io_context io;
    CancellationToken token;
    int woken = 0, called = 0;
    for (int i = 0; i < 3; ++i) {
        spawn(io, [](CancellationToken t, int& woken) -> asio::awaitable<void> {
            co_await t.cancelled();
            ++woken;
        }(token, woken));
    }
    token.on_cancel([&] { ++called; });
    // Lets the three coroutines reach their wait, so that zero means waiting and not merely
    // unstarted.
    io.poll();
    EXPECT_EQ(woken, 0);
    CancellationToken copy = token;
    // Copies share one state: cancelling this one must wake the waiters on the others.
    copy.cancel();
    copy.cancel();
    io.run();
    EXPECT_EQ(woken, 3);
    EXPECT_EQ(called, 1);
    EXPECT_TRUE(token.is_cancelled());
    token.on_cancel([&] { ++called; });  // already cancelled: runs at once
    EXPECT_EQ(called, 2);
}
