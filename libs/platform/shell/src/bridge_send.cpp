// Core → page: events to the core's listeners and the listening pages, and the one way into a
// page's dispatcher, with arguments passed as values (no text is spliced into script).
#include "app_impl.hpp"
#include "platform/log/log.hpp"

namespace platform::shell {

void App::Impl::deliver_event(const std::optional<std::string>& target, const std::string& event,
                              nlohmann::json payload, std::string page_text) {
    detail::assert_main_thread();
    std::vector<std::shared_ptr<EventHandler>> handlers;
    {
        std::lock_guard lock(listeners_mutex);
        for (auto& [id, entry] : listeners) {
            if (entry.first == event) handlers.push_back(entry.second);
        }
    }
    for (auto& handler : handlers) {
        try {
            (*handler)(payload);
        } catch (const std::exception& e) {
            log::error(detail::kTarget, "listener of {} failed: {}", event, e.what());
        }
    }
    std::string data = std::move(page_text);
    for (auto& window : windows) {
        auto& w = *window->impl_;
        if (target && w.config.label != *target) continue;
        if (!w.page_listeners.contains(event)) continue;
        if (data.empty()) data = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        detail::call_page(w.view, "event", 0, 0, event, data, nullptr);
    }
}

namespace detail {

void call_page(WebKitWebView* view, const char* kind, std::uint32_t id, std::uint64_t index, const std::string& name,
               const std::string& data, std::function<void(bool)> done) {
    static constexpr std::string_view kBody =
        "return typeof __ZEDUV_IPC_DISPATCH__ === 'function' && "
        "__ZEDUV_IPC_DISPATCH__(kind, id, index, name, data) === true;";
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "kind", "s", kind);
    g_variant_dict_insert(&dict, "id", "d", static_cast<double>(id));
    g_variant_dict_insert(&dict, "index", "d", static_cast<double>(index));
    g_variant_dict_insert(&dict, "name", "s", name.c_str());
    g_variant_dict_insert(&dict, "data", "s", data.c_str());
    GVariant* arguments = g_variant_dict_end(&dict);
    auto* callback = done ? new std::function<void(bool)>(std::move(done)) : nullptr;
    webkit_web_view_call_async_javascript_function(
        view, kBody.data(), static_cast<gssize>(kBody.size()), arguments, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer user_data) {
            GError* error = nullptr;
            const auto value = Ref<JSCValue>::adopt(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
            const bool accepted = value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
            if (error) g_error_free(error);
            if (auto* cb = static_cast<std::function<void(bool)>*>(user_data)) {
                (*cb)(accepted);
                delete cb;
            }
        },
        callback);
}

}  // namespace detail

}  // namespace platform::shell
