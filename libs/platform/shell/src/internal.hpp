#pragma once
// Shared between the files of the shell; never included by users of the library.

#include "ipc_state.hpp"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::shell::detail {

// The reply of one script message. The WebKit objects are touched on the main thread only.
struct WebReply final : PendingReply {
    WebKitScriptMessageReply* reply = nullptr;  // owned reference (boxed, not a GObject)
    JSCContext* context = nullptr;              // owned reference
    ~WebReply() override;
    void deliver(std::string envelope) override;
};

// A page in a web view.
struct WebPage final : PageState {
    WebKitWebView* view = nullptr;  // valid while alive; main thread only
    void send_channel(std::uint32_t id, std::uint64_t index, const std::string& data,
                      std::function<void(bool)> done) override;
};

// Runs `body` (which receives the arguments kind, id, index, name and data) in the page's main
// frame; `done` receives whether the page's dispatcher accepted it. Main thread only.
void call_page(WebKitWebView* view, const char* kind, std::uint32_t id, std::uint64_t index, const std::string& name,
               const std::string& data, std::function<void(bool)> done);

// The script injected into the top frame of every app page; it acts only on a page of `origin`.
std::string bridge_script(const std::string& secret, const std::string& label, const std::string& os,
                          const std::string& handler, const std::string& origin);

}  // namespace platform::shell::detail
