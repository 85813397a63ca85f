/*
 * Measures how far the web engine's processes grow while a custom visualization runs, and reports
 * a run that passes the limit. Starting a watch records the current size of each engine process
 * found below this program. A polling loop on the given executor then rereads those processes and
 * compares them with each run's own starting sizes. The loop starts with the first run and ends at
 * the first look that finds none. Callers and the loop share the table of runs under one mutex,
 * which is not held while /proc is read or the handler is called.
 */
#include "custom_visualizations/memory_guard.hpp"

#include "platform/fs/files.hpp"
#include "platform/log/log.hpp"

#include <fmt/format.h>
#include <unistd.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace zeduv_lib::custom_visualizations {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// The web engine's processes that hold what a module allocates: its own, and the one that keeps
// what pages store and the Blobs they make.
constexpr std::string_view kWatchedNames[] = {"WebKitWebProcess", "WebKitNetworkProcess"};
constexpr std::string_view kTarget = "zeduv_lib::sandbox";

// Nothing is returned when the read fails, which is normal here: a process may end between being
// listed and being read.
std::optional<std::string> read_small_file(const fs::path& path) {
    auto text = platform::fs::read_file(path, 64 * 1024);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// The parent of a process, from /proc/<pid>/stat: "pid (comm) state ppid ...", where comm may
// hold spaces and parentheses, so the fields are counted from the last ')'.
std::optional<int> parent_of(int pid) {
    auto stat = read_small_file(fs::path("/proc") / std::to_string(pid) / "stat");
    if (!stat) return std::nullopt;
    const auto close = stat->rfind(')');
    // Makes sure that the position used below still lies inside the text, also when the line is
    // cut short.
    if (close == std::string::npos || close + 4 >= stat->size()) return std::nullopt;
    // In "42 (a b) S 7 1" the last ')' is at index 7, so index 11 holds the "7". The offset must
    // land exactly on the digit, because from_chars does not skip spaces; it stops at the space
    // after the number.
    const char* at = stat->data() + close + 4;  // past ") S "
    int parent = 0;
    if (std::from_chars(at, stat->data() + stat->size(), parent).ec != std::errc()) return std::nullopt;
    return parent;
}

class ProcProbe final : public ProcessProbe {
public:
    std::vector<int> engine_processes() override {
        // Every process and its parent, then this program's descendants (the web engine may
        // start its processes through a helper).
        std::map<int, std::vector<int>> children;
        std::error_code ec;
        // If /proc cannot be opened, the error goes to ec and the loop has nothing to visit, so
        // the result is an empty list.
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            int pid = 0;
            const std::string name = entry.path().filename().string();
            // /proc also holds entries that are not processes, such as "self" or "meminfo"; a name
            // that does not start with a number is passed over.
            if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) continue;
            if (auto parent = parent_of(pid)) children[*parent].push_back(pid);
        }
        std::vector<int> found;
        std::vector<int> pending{static_cast<int>(::getpid())};
        std::set<int> seen;
        while (!pending.empty()) {
            const int pid = pending.back();
            pending.pop_back();
            // The parents were read one after another while processes came and went, so the links
            // need not form a proper tree. Visiting each pid once makes the walk end even if they
            // contain a loop.
            if (!seen.insert(pid).second) continue;
            for (int child : children[pid]) {
                std::error_code link_error;
                // Compares the file name of the program itself, not the name the process shows.
                // When the link cannot be read, the process is not counted, but the walk still
                // goes on to its children.
                const auto exe = fs::read_symlink(fs::path("/proc") / std::to_string(child) / "exe", link_error);
                if (!link_error && std::find(std::begin(kWatchedNames), std::end(kWatchedNames),
                                             exe.filename().string()) != std::end(kWatchedNames))
                    found.push_back(child);
                // Children are followed whether or not they matched, which is how engine processes
                // behind a helper are reached.
                pending.push_back(child);
            }
        }
        return found;
    }

    std::optional<std::uint64_t> resident_bytes(int pid) override {
        // "/proc/<pid>/statm": sizes in pages; the second is what the process holds in RAM.
        auto statm = read_small_file(fs::path("/proc") / std::to_string(pid) / "statm");
        if (!statm) return std::nullopt;
        std::istringstream in(*statm);
        std::uint64_t size = 0, resident = 0;
        if (!(in >> size >> resident)) return std::nullopt;
        // For example, a second field of 1200 with pages of 4096 bytes gives 4915200 bytes.
        return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    }
};

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

// The mutex protects runs_, next_ and polling_; the other fields are set once in the constructor.
// The object must be owned by a shared_ptr, because watch hands shared_from_this() to the polling
// loop.
class Guard final : public ModuleMemoryGuard, public std::enable_shared_from_this<Guard> {
public:
    Guard(asio::any_io_executor executor, std::unique_ptr<ProcessProbe> probe,
          std::function<void(const MemoryExceeded&)> on_exceeded, std::uint64_t limit, std::chrono::milliseconds period)
        : executor_(std::move(executor)),
          probe_(std::move(probe)),
          on_exceeded_(std::move(on_exceeded)),
          limit_(limit),
          period_(period) {}

    std::uint32_t watch(std::string window) override {
        Run run{.window = std::move(window), .began = std::chrono::steady_clock::now()};
        // The sizes at the start, read outside the lock: the scan of /proc takes a moment.
        for (int pid : probe_->engine_processes()) {
            // Only processes recorded here are compared later, each against this size. One that
            // cannot be read is left out of the run.
            if (auto bytes = probe_->resident_bytes(pid)) run.start[pid] = *bytes;
        }
        // Worked out before the run is moved into the table. A run without any process still gets
        // a number and stays in the table, but it has nothing to compare and so cannot exceed the
        // limit.
        const bool blind = run.start.empty();
        std::lock_guard lock(mutex_);
        const std::uint32_t id = next_++;
        if (blind) platform::log::warn(kTarget, "found no web process to watch for custom visualization run {}", id);
        // Said once a run is watched, as its page's going is: together they tell what a window left.
        platform::log::info(kTarget, "window {}: custom visualization run {} watched", run.window, id);
        runs_.emplace(id, std::move(run));
        // The flag is tested under the same lock that check holds when it clears it. So either the
        // running loop still sees the new run, or it has ended and a new one starts here; there
        // are never two loops.
        if (!polling_) {
            polling_ = true;
            asio::co_spawn(executor_, poll(shared_from_this()), asio::detached);
        }
        return id;
    }

    // Erasing an unknown number does nothing. The loop is not stopped from here: it ends by itself
    // at its next look if no run is left.
    void release(std::uint32_t run) override {
        std::lock_guard lock(mutex_);
        runs_.erase(run);
    }

    std::size_t forget_window(std::string_view window) override {
        std::lock_guard lock(mutex_);
        return std::erase_if(runs_, [&](const auto& entry) { return entry.second.window == window; });
    }

    std::size_t watched() const override {
        std::lock_guard lock(mutex_);
        return runs_.size();
    }

private:
    struct Run {
        std::string window;
        std::chrono::steady_clock::time_point began;
        std::map<int, std::uint64_t> start;  // web process → its size when the run began
    };

    // The shared pointer sits in the coroutine's frame, so the guard stays alive for as long as
    // the loop runs, even if every other owner has let go.
    static asio::awaitable<void> poll(std::shared_ptr<Guard> self) {
        asio::steady_timer timer(self->executor_);
        for (;;) {
            // Set anew after each look, so the period is the pause between two looks; a slow read
            // of /proc delays the next look instead of piling up.
            timer.expires_after(self->period_);
            co_await timer.async_wait(asio::use_awaitable);
            if (!self->check()) co_return;
        }
    }

    // One look at every watched run; false once nothing is watched (the loop then ends).
    bool check() {
        // A copy of the starting sizes, so that /proc can be read without the lock and watch or
        // release need not wait for it.
        std::map<std::uint32_t, std::map<int, std::uint64_t>> starts;
        {
            std::lock_guard lock(mutex_);
            if (runs_.empty()) {
                polling_ = false;
                return false;
            }
            for (const auto& [id, run] : runs_) starts.emplace(id, run.start);
        }
        // Each process is read once per look, whatever the number of runs.
        std::map<int, std::optional<std::uint64_t>> now;
        for (const auto& [id, start] : starts)
            for (const auto& [pid, bytes] : start)
                if (!now.contains(pid)) now[pid] = probe_->resident_bytes(pid);

        std::vector<MemoryExceeded> exceeded;
        {
            std::lock_guard lock(mutex_);
            const auto at = std::chrono::steady_clock::now();
            for (auto it = runs_.begin(); it != runs_.end();) {
                std::uint64_t grown = 0;
                for (const auto& [pid, bytes] : it->second.start) {
                    // A run added since the copy was made may have a pid that was not read; it
                    // then gets an empty entry here, counts as not grown and is judged at the next
                    // look. An ended process counts the same way.
                    const auto& current = now[pid];
                    // The test for "larger" also keeps the unsigned subtraction from wrapping when
                    // a process has shrunk. The largest single growth counts, not the sum: 100 to
                    // 160 MB in one process and 50 to 70 MB in another give 60 MB.
                    if (current && *current > bytes) grown = std::max(grown, *current - bytes);
                }
                // Growth of exactly the limit is still allowed. Runs that share a process are each
                // measured from their own start, so one look can stop several.
                if (grown > limit_) {
                    exceeded.push_back({.run = it->first,
                                        .window = it->second.window,
                                        .grown = grown,
                                        .limit = limit_,
                                        .after = at - it->second.began});
                    it = runs_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // Called after the lock is released, so the handler may itself call watch or release; with
        // the mutex held that would deadlock.
        for (const auto& e : exceeded) on_exceeded_(e);
        return true;
    }

    asio::any_io_executor executor_;
    std::unique_ptr<ProcessProbe> probe_;
    std::function<void(const MemoryExceeded&)> on_exceeded_;
    const std::uint64_t limit_;
    const std::chrono::milliseconds period_;

    mutable std::mutex mutex_;
    std::map<std::uint32_t, Run> runs_;
    std::uint32_t next_ = 1;
    bool polling_ = false;
};

}  // namespace

std::unique_ptr<ProcessProbe> proc_probe() { return std::make_unique<ProcProbe>(); }

// Whole megabytes, rounded down: 1600000000 bytes are given as 1525 MB.
std::string too_much_memory_message(const MemoryExceeded& exceeded) {
    return fmt::format(
        "The visualization used too much memory and was stopped: it took {} MB, and a visualization may use at most "
        "{} MB. Look for data that keeps growing, such as arrays or buffers made anew for every frame.",
        exceeded.grown / kMiB, exceeded.limit / kMiB);
}

std::shared_ptr<ModuleMemoryGuard> make_memory_guard(asio::any_io_executor executor,
                                                     std::unique_ptr<ProcessProbe> probe,
                                                     std::function<void(const MemoryExceeded&)> on_exceeded,
                                                     std::uint64_t limit, std::chrono::milliseconds period) {
    // Has to be make_shared or another shared_ptr owner, since shared_from_this() throws without
    // one.
    return std::make_shared<Guard>(std::move(executor), std::move(probe), std::move(on_exceeded), limit, period);
}

}  // namespace zeduv_lib::custom_visualizations
