// Core → page: events to the core's listeners and the listening pages, and the one way into a
// page's dispatcher, with arguments passed as values (no text is spliced into script).
#include "app_impl.hpp"
#include "platform/async/runtime.hpp"
#include "platform/log/log.hpp"

namespace platform::shell {

// Runs the core's listeners first, then hands the event to the windows. The target narrows only
// the windows: core listeners of the event run whatever it says. A non-empty page_text is sent to
// pages as it stands; otherwise the payload is serialized.
void App::Impl::deliver_event(const std::optional<std::string>& target, const std::string& event,
                              nlohmann::json payload, std::string page_text, std::optional<Delivery> delivery,
                              bool from_page) {
    detail::assert_main_thread();
    std::vector<std::shared_ptr<EventHandler>> handlers;
    {
        // The handlers are copied out under the lock and run after it is released, so a listener
        // can add or remove listeners without deadlock. The shared pointers keep a handler alive
        // even if it is removed during this round.
        std::lock_guard lock(listeners_mutex);
        for (auto& [id, entry] : listeners) {
            if (entry.first == event) handlers.push_back(entry.second);
        }
    }
    for (auto& handler : handlers) {
        try {
            (*handler)(payload);
        } catch (const std::exception& e) {
            // A listener that throws is logged and the rest still run.
            log::error(detail::kTarget, "listener of {} failed: {}", event, e.what());
        }
    }
    std::string data = std::move(page_text);
    // Invalid UTF-8 in a string is replaced; the default error handler would throw here.
    if (data.empty()) data = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    bool reported = false;
    // A window removed by a report's handler must not be walked past: take the list first.
    std::vector<Window::Impl*> targets;
    for (auto& window : windows) {
        if (!target || window->impl_->config.label == *target) targets.push_back(window->impl_.get());
    }
    for (auto* w : targets) {
        std::function<void(bool)> report;
        if (delivery && delivery->label == w->config.label) {
            // The report goes to the window named in the delivery; the others get an empty
            // function. The flag keeps the last line from reporting a second time.
            report = std::move(delivery->report);
            reported = true;
        }
        w->send_event(event, data, std::move(report), !from_page);
    }
    // No window matched the label, so the sender hears that nothing arrived.
    if (delivery && !reported && delivery->report) delivery->report(false);
}

// Sends now if the page listens for this event, otherwise holds it or drops it. A dropped event
// reports false at once; a held one reports later.
void Window::Impl::send_event(const std::string& event, const std::string& data, std::function<void(bool)> report,
                              bool hold) {
    if (!view) {
        // No page: one made later reads everything afresh.
        if (report) report(false);
        return;
    }
    if (page_listeners.contains(event)) {
        detail::call_page(view, "event", 0, 0, event, data, owe(std::move(report)));
        return;
    }
    // Events emitted by pages come with hold false, so they are not kept for a page that starts
    // listening later.
    if (!hold) {
        if (report) report(false);
        return;
    }
    held.hold(event, data, std::move(report), detail::HeldEvents::Clock::now());
    schedule_held_expiry();
}

// Must run after the new names are in page_listeners, because that map decides which held events
// are released.
void Window::Impl::page_listens() {
    using namespace std::chrono;
    if (!page_heard) {
        page_heard = true;
        const auto waited = duration_cast<milliseconds>(steady_clock::now() - view_made_at).count();
        log::info(detail::kTarget, "window {}: page started {} ms after its view was made ({})", config.label, waited,
                  made_for);
    }
    const auto listened = [this](std::string_view name) { return page_listeners.contains(name); };
    for (auto& held_event : held.take_if(listened, detail::HeldEvents::Clock::now()))
        detail::call_page(view, "event", 0, 0, held_event.name, held_event.data, owe(std::move(held_event.report)));
    // The released events may include the one the timer was set for, so it is set again from what
    // is left.
    schedule_held_expiry();
}

// Someone waits to hear whether a held event arrived: tell them when it expires, without a timer
// while nobody does.
void Window::Impl::schedule_held_expiry() {
    using namespace std::chrono;
    held_expiry.remove();
    const auto due = held.next_reported_expiry();
    if (!due) return;
    // Rounded up so the timer does not fire before the event is due: 2.3 ms becomes 3 ms. A time
    // already past becomes 0.
    const auto wait = std::max<milliseconds>(ceil<milliseconds>(*due - detail::HeldEvents::Clock::now()), 0ms);
    held_expiry = gobject::Source::once(wait, [this] {
        held.expire(detail::HeldEvents::Clock::now());
        schedule_held_expiry();
    });
}

namespace detail {

// Copies the raw pointers into the posted work because this object is gone when it runs. After a
// completed deliver both are null and nothing is posted.
WebReply::~WebReply() {
    // The last owner may be any thread; GObject references are dropped on the main thread.
    if (reply || context) {
        auto* r = reply;
        auto* c = context;
        async::post_to_main([r, c] {
            const auto context = gobject::Ref<JSCContext>::adopt(c);
            if (r) webkit_script_message_reply_unref(r);
        });
    }
}

void WebReply::deliver(std::string envelope) {
    // The reply outlives the posted work: the work holds it.
    auto self = std::static_pointer_cast<WebReply>(shared_from_this());
    async::post_to_main([self = std::move(self), envelope = std::move(envelope)] {
        // The first delivery to run empties reply and context, so a second one returns here and
        // the destructor has nothing left to release.
        if (!self->reply) return;
        const auto context = gobject::Ref<JSCContext>::adopt(std::exchange(self->context, nullptr));
        const auto value = gobject::Ref<JSCValue>::adopt(jsc_value_new_string(context.get(), envelope.c_str()));
        webkit_script_message_reply_return_value(self->reply, value.get());
        webkit_script_message_reply_unref(std::exchange(self->reply, nullptr));
    });
}

void WebPage::send_channel(std::uint32_t id, std::uint64_t index, const std::string& data,
                           std::function<void(bool)> done) {
    call_page(view, "channel", id, index, {}, data, std::move(done));
}

// Calls the page's dispatcher and tells done whether the page took the message. Events use name
// and leave id and index at 0; channels use id and index and leave name empty.
void call_page(WebKitWebView* view, const char* kind, std::uint32_t id, std::uint64_t index, const std::string& name,
               const std::string& data, std::function<void(bool)> done) {
    // The typeof test makes a page without the dispatcher answer false instead of throwing.
    static constexpr std::string_view kBody =
        "return typeof __ZEDUV_IPC_DISPATCH__ === 'function' && "
        "__ZEDUV_IPC_DISPATCH__(kind, id, index, name, data) === true;";
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "kind", "s", kind);
    g_variant_dict_insert(&dict, "id", "d", static_cast<double>(id));
    // JavaScript numbers are doubles, so an index is exact up to 2^53.
    g_variant_dict_insert(&dict, "index", "d", static_cast<double>(index));
    g_variant_dict_insert(&dict, "name", "s", name.c_str());
    g_variant_dict_insert(&dict, "data", "s", data.c_str());
    GVariant* arguments = g_variant_dict_end(&dict);
    // Owned by the pending call: the completion below runs it once and deletes it.
    auto* callback = done ? new std::function<void(bool)>(std::move(done)) : nullptr;
    webkit_web_view_call_async_javascript_function(
        view, kBody.data(), static_cast<gssize>(kBody.size()), arguments, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer user_data) {
            gobject::Error error;
            const auto value = gobject::Ref<JSCValue>::adopt(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            // A failed call yields no value, so script errors and answers other than true all
            // count as not accepted.
            const bool accepted = value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
            if (auto* cb = static_cast<std::function<void(bool)>*>(user_data)) {
                (*cb)(accepted);
                delete cb;
            }
        },
        callback);
}

}  // namespace detail

}  // namespace platform::shell
