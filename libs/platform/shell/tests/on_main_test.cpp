// Work handed from a task to the main thread and its answer awaited, without a display: the App
// is built but its loop is driven by hand, while the tasks run on a thread of their own.
#include "platform/shell/on_main.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

using namespace platform::shell;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

using IntOrError = std::expected<int, std::string>;
using TextOrError = std::expected<std::string, std::string>;
using DoneOrError = std::expected<void, std::string>;

// A run time of one thread for the awaiting tasks.
class TaskThread {
public:
    TaskThread() : thread_([this] { io_.run(); }) {}
    ~TaskThread() {
        work_.reset();
        thread_.join();
    }
    template <class T>
    std::future<T> spawn(asio::awaitable<T> task) {
        return asio::co_spawn(io_, std::move(task), asio::use_future);
    }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
    std::thread thread_;
};

// Turns the main loop until the task has its answer; false when it does not get one in time.
template <class T>
bool turn_until_ready(std::future<T>& f) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (f.wait_for(0s) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(OnMain, TheTaskGetsWhatTheMainThreadGaveNowOrLater) {
    App app({.identifier = "com.zeduv.on-main-test"});
    TaskThread tasks;

    // A result computed there, on the main thread only.
    auto read = tasks.spawn(on_main([] { return is_main_thread() ? 42 : -1; }));
    ASSERT_TRUE(turn_until_ready(read));
    EXPECT_EQ(read.get(), IntOrError(42));

    // Work without a result: the task resumes once it has run.
    bool ran = false;
    auto done = tasks.spawn(on_main([&ran] { ran = is_main_thread(); }));
    ASSERT_TRUE(turn_until_ready(done));
    EXPECT_TRUE(done.get().has_value());
    EXPECT_TRUE(ran);

    // An answer given later, by something the work started: the first one given is kept.
    auto later = tasks.spawn(on_main<std::string>([](MainAnswer<std::string> answer) {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) {
                auto* a = static_cast<MainAnswer<std::string>*>(data);
                (*a)("listed");
                (*a)("again");
                return G_SOURCE_REMOVE;
            },
            new MainAnswer<std::string>(std::move(answer)),
            [](gpointer data) { delete static_cast<MainAnswer<std::string>*>(data); });
    }));
    ASSERT_TRUE(turn_until_ready(later));
    EXPECT_EQ(later.get(), TextOrError("listed"));
}

TEST(OnMain, TheTaskLearnsThatNoAnswerComesInsteadOfWaitingForEver) {
    const auto ended = std::unexpected(std::string(kMainLoopEnded));
    // The tasks run on this thread too, a step at a time, so that the loop's end falls between
    // the posting and the answer.
    asio::io_context io;
    const auto step = [&io] {
        io.restart();
        io.poll();
    };
    auto app = std::make_optional<App>(AppConfig{.identifier = "com.zeduv.on-main-test"});

    // The work ran but let its answer go unanswered.
    auto dropped = asio::co_spawn(io, on_main<int>([](MainAnswer<int>) {}), asio::use_future);
    step();
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    step();
    ASSERT_EQ(dropped.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(dropped.get(), ended);

    // The work is still queued when the loop ends: it is dropped unrun, and the task told so.
    bool ran = false;
    auto queued = asio::co_spawn(io, on_main([&ran] { ran = true; }), asio::use_future);
    step();
    ASSERT_TRUE(g_main_context_pending(nullptr)) << "queued for the loop";
    app.reset();
    step();
    ASSERT_EQ(queued.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(queued.get(), DoneOrError(ended));
    EXPECT_FALSE(ran);
}
