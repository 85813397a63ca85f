#pragma once
// Keeps a custom visualization from taking all memory. A module runs in a worker of the web
// process that every window shares; a module that keeps allocating would grow that process until
// the system kills it, and every page with it. What it stores or hands to the web engine as
// Blobs lands in the network process that every window shares, too. While a page runs a module
// (live or for a preview) it holds a watch here: the guard notes the memory of the web and
// network processes when the watch begins and looks again every quarter of a second; once one of
// them has grown by more than the limit, the run is stopped. Stopping is the page's part: it ends the module's worker
// and frame (never the web process), reports the failure as it reports any other, and shows the orb instead.
//
// The processes are not handed out by the web engine; they are found among this program's
// descendants, by their executables' names, each time a watch begins (views, and with them the
// processes, may come and go). Nothing is polled while no watch is held.

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zeduv_lib::custom_visualizations {

// How far the web or the network process may grow while a module runs: above its size when the
// run began.
inline constexpr std::uint64_t kModuleMemoryLimit = std::uint64_t(512) << 20;
inline constexpr std::chrono::milliseconds kMemoryCheckPeriod{250};

// What the guard reads of the system; the real one reads /proc.
class ProcessProbe {
public:
    virtual ~ProcessProbe() = default;
    // The program's web and network processes (its descendants whose executable is
    // "WebKitWebProcess" or "WebKitNetworkProcess").
    virtual std::vector<int> engine_processes() = 0;
    // The memory the process holds in RAM, in bytes; nothing once it has gone.
    virtual std::optional<std::uint64_t> resident_bytes(int pid) = 0;
};

std::unique_ptr<ProcessProbe> proc_probe();

// A run that went over the limit.
struct MemoryExceeded {
    std::uint32_t run = 0;
    std::string window;
    std::uint64_t grown = 0;  // bytes above the start, in the process that grew
    std::uint64_t limit = 0;
    std::chrono::steady_clock::duration after{};  // since the watch began
};

// The text of the failure the page reports for the run: what happened and what is allowed.
std::string too_much_memory_message(const MemoryExceeded& exceeded);

class ModuleMemoryGuard {
public:
    virtual ~ModuleMemoryGuard() = default;
    // A page of `window` starts running a module: its memory is watched from now on. The run's
    // number, which the stop names and which ends the watch.
    virtual std::uint32_t watch(std::string window) = 0;
    // The run ended (the module stopped, failed or was closed); an unknown number is ignored.
    virtual void release(std::uint32_t run) = 0;
    // The page of `window` went (loaded anew, released, its process ended): whatever it ran is
    // gone. How many runs were watched for it.
    virtual std::size_t forget_window(std::string_view window) = 0;
    // How many runs are watched.
    virtual std::size_t watched() const = 0;
};

// The guard; `on_exceeded` is called once per run that goes over `limit`, after the run is no
// longer watched. The polling runs on `executor`.
std::shared_ptr<ModuleMemoryGuard> make_memory_guard(boost::asio::any_io_executor executor,
                                                     std::unique_ptr<ProcessProbe> probe,
                                                     std::function<void(const MemoryExceeded&)> on_exceeded,
                                                     std::uint64_t limit = kModuleMemoryLimit,
                                                     std::chrono::milliseconds period = kMemoryCheckPeriod);

}  // namespace zeduv_lib::custom_visualizations
