// The guard against modules that take all memory: over a stand-in of the processes' sizes, when a
// run is stopped and when not, and that nothing is polled once no run is watched; and the real
// reading of /proc against a child process named as the web engine names its web process.
#include "custom_visualizations/memory_guard.hpp"
#include "platform/async/runtime.hpp"
#include "zeduv_test/files.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

namespace cv = zeduv_lib::custom_visualizations;
using namespace std::chrono_literals;

constexpr std::uint64_t kLimit = 1000;

// The web processes and their sizes, changed by the test as it goes.
struct Sizes {
    std::mutex mutex;
    std::map<int, std::uint64_t> bytes;
    std::atomic<int> reads{0};
};

class FakeProbe : public cv::ProcessProbe {
public:
    explicit FakeProbe(std::shared_ptr<Sizes> sizes) : sizes_(std::move(sizes)) {}
    std::vector<int> engine_processes() override {
        std::lock_guard lock(sizes_->mutex);
        std::vector<int> pids;
        for (const auto& [pid, bytes] : sizes_->bytes) pids.push_back(pid);
        return pids;
    }
    std::optional<std::uint64_t> resident_bytes(int pid) override {
        ++sizes_->reads;
        std::lock_guard lock(sizes_->mutex);
        auto it = sizes_->bytes.find(pid);
        return it == sizes_->bytes.end() ? std::nullopt : std::optional(it->second);
    }

private:
    std::shared_ptr<Sizes> sizes_;
};

struct GuardFixture : ::testing::Test {
    platform::async::Runtime runtime;
    std::shared_ptr<Sizes> sizes = std::make_shared<Sizes>();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<cv::MemoryExceeded> stops;
    std::shared_ptr<cv::ModuleMemoryGuard> guard = cv::make_memory_guard(
        runtime.executor(), std::make_unique<FakeProbe>(sizes),
        [this](const cv::MemoryExceeded& e) {
            std::lock_guard lock(mutex);
            stops.push_back(e);
            changed.notify_all();
        },
        kLimit, 5ms);

    void set(int pid, std::uint64_t bytes) {
        std::lock_guard lock(sizes->mutex);
        sizes->bytes[pid] = bytes;
    }
    void gone(int pid) {
        std::lock_guard lock(sizes->mutex);
        sizes->bytes.erase(pid);
    }
    // The stops once `n` have come (or what came within `wait`).
    std::vector<cv::MemoryExceeded> stops_after(std::size_t n, std::chrono::milliseconds wait = 5s) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, wait, [&] { return stops.size() >= n; });
        return stops;
    }
    // Waits for the polling to have looked a few more times.
    void let_it_look() {
        const int from = sizes->reads;
        for (int i = 0; i < 200 && sizes->reads < from + 3; ++i) std::this_thread::sleep_for(5ms);
    }
    ~GuardFixture() override { runtime.shutdown(); }
};

TEST_F(GuardFixture, ARunIsStoppedOnceWhenItsProcessGrowsPastTheLimitAboveItsStart) {
    set(7, 5000);
    set(9, 200);
    const auto run = guard->watch("breathing_prompt");
    set(9, 200 + kLimit);  // exactly the limit: allowed
    let_it_look();
    EXPECT_TRUE(stops_after(1, 50ms).empty());

    set(9, 200 + kLimit + 1);
    const auto seen = stops_after(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].run, run);
    EXPECT_EQ(seen[0].window, "breathing_prompt");
    EXPECT_EQ(seen[0].grown, kLimit + 1);
    EXPECT_EQ(seen[0].limit, kLimit);
    EXPECT_EQ(guard->watched(), 0u);

    // Nothing is watched: the polling has ended and the stop is not repeated.
    std::this_thread::sleep_for(30ms);
    const int reads = sizes->reads;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(sizes->reads, reads);
    EXPECT_EQ(stops_after(2, 50ms).size(), 1u);
}

TEST_F(GuardFixture, EachRunCountsFromItsOwnStartAndEndsWhenReleasedOrForgotten) {
    set(7, 100);
    const auto early = guard->watch("settings");
    set(7, 600);
    const auto late = guard->watch("breathing_prompt");
    const auto released = guard->watch("breathing_prompt");
    const auto preview = guard->watch("visualization_preview");
    guard->release(released);
    guard->release(12345);  // unknown: nothing happens
    EXPECT_EQ(guard->forget_window("visualization_preview"), 1u);
    EXPECT_EQ(guard->forget_window("visualization_preview"), 0u);
    EXPECT_EQ(guard->watched(), 2u);

    set(7, 100 + kLimit + 1);  // past the early run's start, not the late one's
    const auto seen = stops_after(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].run, early);
    EXPECT_EQ(guard->watched(), 1u);

    set(7, 600 + kLimit + 1);
    const auto both = stops_after(2);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].run, late);
    (void)preview;
}

TEST_F(GuardFixture, AProcessThatGoesAwayStopsNothingAndARestartedPollWatchesAgain) {
    set(7, 100);
    const auto first = guard->watch("breathing_prompt");
    gone(7);
    let_it_look();
    guard->release(first);
    std::this_thread::sleep_for(30ms);

    // Watching again after the polling ended starts it anew.
    set(8, 50);
    guard->watch("breathing_prompt");
    set(8, 50 + kLimit + 1);
    EXPECT_EQ(stops_after(1).size(), 1u);
}

TEST(MemoryGuard, TheMessageSaysWhatWasTakenAndWhatIsAllowed) {
    const cv::MemoryExceeded e{
        .run = 3, .window = "breathing_prompt", .grown = std::uint64_t(530) << 20, .limit = cv::kModuleMemoryLimit};
    EXPECT_EQ(cv::too_much_memory_message(e),
              "The visualization used too much memory and was stopped: it took 530 MB, and a visualization may use at "
              "most 512 MB. Look for data that keeps growing, such as arrays or buffers made anew for every frame.");
}

// The real probe finds the descendants whose executables are named as the web engine's web and
// network processes, also when a helper started them, and reads their sizes.
TEST(MemoryGuard, TheProcProbeFindsTheWebAndNetworkProcessesAmongTheDescendants) {
    zeduv_test::TempDir dir;
    const auto web = dir.path / "WebKitWebProcess";
    const auto network = dir.path / "WebKitNetworkProcess";
    for (const auto& copy : {web, network}) {
        std::filesystem::copy_file("/bin/sleep", copy);
        std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    }
    const auto spawn = [](std::vector<std::string> argv) {
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ), 0);
        return pid;
    };
    const pid_t child = spawn({web.string(), "30"});
    const pid_t helper = spawn({"/bin/sh", "-c", web.string() + " 30; :"});
    const pid_t storage = spawn({network.string(), "30"});
    const pid_t other = spawn({"/bin/sleep", "30"});

    auto probe = cv::proc_probe();
    std::vector<int> found;
    for (int i = 0; i < 200; ++i) {
        found = probe->engine_processes();
        if (found.size() >= 3) break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(found.size(), 3u);
    EXPECT_NE(std::find(found.begin(), found.end(), child), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), storage), found.end()) << "the network process is watched too";
    EXPECT_EQ(std::find(found.begin(), found.end(), other), found.end());
    EXPECT_EQ(std::find(found.begin(), found.end(), helper), found.end()) << "the helper itself is no web process";
    const auto bytes = probe->resident_bytes(child);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_GT(*bytes, 0u);

    for (int pid : found) ::kill(pid, SIGKILL);  // the helper's child too
    for (pid_t pid : {child, helper, storage, other}) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    EXPECT_FALSE(probe->resident_bytes(child).has_value());
}

}  // namespace
