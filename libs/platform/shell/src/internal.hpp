#pragma once
// Shared between the files of the shell; never included by users of the library.

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::shell::detail {

// The reply of one script message. The WebKit objects are touched on the main thread only.
struct PendingReply {
    WebKitScriptMessageReply* reply = nullptr;  // owned reference (boxed, not a GObject)
    JSCContext* context = nullptr;              // owned reference
    std::string command;
    std::atomic<bool> answered{false};
    ~PendingReply();
};

// Hands the JSON text of an answer to the page. Any thread.
void deliver_reply(std::shared_ptr<PendingReply> pending, std::string envelope);

// One loaded page of one window: ends when the view commits another load or is destroyed.
struct PageState {
    std::string label;
    WebKitWebView* view = nullptr;  // valid while alive; main thread only
    std::atomic<bool> alive{true};
    std::atomic<std::uint32_t> channels_seen{0};
};

struct ChannelState {
    std::shared_ptr<PageState> page;
    std::uint32_t id = 0;
    std::atomic<bool> open{true};
    std::atomic<std::uint64_t> next_index{0};
};

// Runs `body` (which receives the arguments kind, id, index, name and data) in the page's main
// frame; `done` receives whether the page's dispatcher accepted it. Main thread only.
void call_page(WebKitWebView* view, const char* kind, std::uint32_t id, std::uint64_t index,
               const std::string& name, const std::string& data, std::function<void(bool)> done);

// The script injected into the top frame of every app page; it acts only on a page of `origin`.
std::string bridge_script(const std::string& secret, const std::string& label, const std::string& os,
                          const std::string& handler, const std::string& origin);

}  // namespace platform::shell::detail
