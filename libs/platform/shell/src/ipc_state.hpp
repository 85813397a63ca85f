#pragma once
// What a call's answer and a page's channels hold, without the web view they reach: the window
// part of the shell gives each its way to the page. Shared between the files of the shell; never
// included by users of the library.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::shell::detail {

// The reply of one call, answered once; always owned by a shared pointer.
struct PendingReply : std::enable_shared_from_this<PendingReply> {
    std::string command;
    std::atomic<bool> answered{false};

    virtual ~PendingReply() = default;
    // Hands the JSON text of the answer to the page. Any thread.
    virtual void deliver(std::string envelope) = 0;
};

// One loaded page of one window: ends when the view commits another load or is destroyed.
struct PageState {
    std::string label;
    std::atomic<bool> alive{true};
    std::atomic<std::uint32_t> channels_seen{0};

    virtual ~PageState() = default;
    // Hands message `index` of channel `id` (JSON text) to the page; `done` receives whether the
    // page's dispatcher accepted it. Main thread only, while the page is alive.
    virtual void send_channel(std::uint32_t id, std::uint64_t index, const std::string& data,
                              std::function<void(bool)> done) = 0;
};

struct ChannelState {
    std::shared_ptr<PageState> page;
    std::uint32_t id = 0;
    std::atomic<bool> open{true};
    std::atomic<std::uint64_t> next_index{0};
};

}  // namespace platform::shell::detail
