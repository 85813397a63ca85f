// Page → core: a script message is a call only when it carries this run's secret and comes from
// a page on the app origin; its arguments are read with the project's JSON reader (nesting and
// UTF-8 limits) before anything else sees them; then the shell's own commands or the program's
// command handler answer it.
#include "app_impl.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"

namespace platform::shell {

namespace {

using detail::kTarget;

bool equal_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A string property of a JS object, or nothing when absent or of another type.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
    const auto value = gobject::Ref<JSCValue>::adopt(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
    const gobject::Chars text(jsc_value_to_string(value.get()));
    return std::string(text.get());
}

void log_refusals(const std::string& label, std::uint64_t count) {
    if (count == 1) {
        log::warn(kTarget, "bridge: refused a message without the page secret in window {}", label);
    } else {
        log::warn(kTarget, "bridge: refused a message without the page secret in window {} (and {} more)", label,
                  count - 1);
    }
}

}  // namespace

// One warning line at once, then at most one a second that counts what came meanwhile: a page
// that posts forged messages in a loop cannot fill the log.
void Window::Impl::refused_message() {
    if (const auto count = refusals.occur(detail::ReportThrottle::Clock::now())) {
        log_refusals(config.label, count);
        return;
    }
    if (!refusal_report.active()) schedule_refusal_report();
}

// Reports the refusals held back once their period is over.
void Window::Impl::schedule_refusal_report() {
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(refusals.due() - detail::ReportThrottle::Clock::now());
    refusal_report = gobject::Source::once(wait, [this] {
        const auto now = detail::ReportThrottle::Clock::now();
        if (now < refusals.due()) {
            // A report went out meanwhile and started a new period.
            if (refusals.held() > 0) schedule_refusal_report();
        } else if (const auto count = refusals.flush(now)) {
            log_refusals(config.label, count);
        }
    });
}

gboolean App::Impl::receive(Window::Impl& w, JSCValue* message, WebKitScriptMessageReply* reply) {
    const char* uri = webkit_web_view_get_uri(w.view);
    const auto secret_given = jsc_value_is_object(message) ? string_property(message, "secret") : std::nullopt;
    if (!secret_given || !equal_constant_time(*secret_given, secret) || !uri || !on_app_origin(uri)) {
        // Not from the bridge of an app page: no answer beyond WebKit's own empty one.
        w.refused_message();
        return FALSE;
    }
    auto pending = std::make_shared<detail::WebReply>();
    pending->reply = webkit_script_message_reply_ref(reply);
    pending->context = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(message)));
    Invoke call;
    call.window = w.config.label;
    call.page = w.page;
    const auto command = string_property(message, "cmd");
    pending->command = command.value_or("");
    call.command = pending->command;
    call.responder = Responder(pending);
    if (!command) {
        call.responder.reject("invalid IPC message: the command name is missing");
        return TRUE;
    }
    if (const auto args = string_property(message, "args")) {
        auto parsed = json::parse(*args);
        if (!parsed) {
            call.responder.reject(
                fmt::format("invalid args payload for command `{}`: {}", call.command, parsed.error().message()));
            return TRUE;
        }
        call.args = std::move(*parsed);
    } else {
        call.args = nlohmann::json::object();
    }
    dispatch(w, call);
    return TRUE;
}

void App::Impl::dispatch(Window::Impl& w, Invoke& call) {
    try {
        if (std::string_view(call.command).starts_with(detail::kPluginPrefix)) {
            if (auto allowed = check_command(config.grants, w.config.label, call.command); !allowed) {
                call.responder.reject(allowed.error());
                return;
            }
            if (builtin_command(w, call)) return;
            for (auto& plugin : plugins) {
                const std::string_view rest = std::string_view(call.command).substr(detail::kPluginPrefix.size());
                if (rest.starts_with(plugin.name) && rest.substr(plugin.name.size()).starts_with('|') &&
                    plugin.on_command && plugin.on_command(*owner, call))
                    return;
            }
            call.responder.reject(fmt::format("Command {} not found", call.command));
            return;
        }
        if (!config.on_command || !config.on_command(*owner, call)) {
            call.responder.reject(fmt::format("Command {} not found", call.command));
        }
    } catch (const std::exception& e) {
        log::error(kTarget, "command {} failed: {}", call.command, e.what());
        call.responder.reject(e.what());
    }
}

}  // namespace platform::shell
