/*
 * Runs the external tool for a reminder's bound shortcuts one at a time and parses its list
 * output. The list for an event is copied from the settings and wrapped in a shared Sequence;
 * run_next starts one run, and its callback logs the outcome and calls run_next again. A failed
 * run does not stop the ones after it. A given done is called after the last run, and also when
 * nothing was bound or the settings could not be read.
 */
#include "shortcuts/runner.hpp"

#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "shortcuts/tool.hpp"

#include <glib.h>

#include <memory>
#include <system_error>

namespace zeduv_lib::shortcuts {

namespace {

constexpr std::string_view kWhitespace = " \t\n\r\f\v";

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(kWhitespace);
    // Without this return an all-blank string would make substr throw, since npos lies past its
    // end.
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kWhitespace) - first + 1);
}

// One moment's runs, carried from one finished run to the start of the next.
struct Sequence {
    std::vector<Shortcut> bound;
    ShortCutEvent event;
    std::size_t next = 0;
    std::function<void()> done;
};

void run_next(std::shared_ptr<Sequence> seq) {
    if (seq->next >= seq->bound.size()) {
        if (seq->done) seq->done();
        return;
    }
    // The index moves on before the tool starts, so the callback's run_next finds the following
    // entry. The captured seq keeps the list alive between runs.
    const std::string name = seq->bound[seq->next++].name;
    run_tool({"run", name}, [seq, name](ToolRun run) {
        const auto event = zeduv_data::settings::event_name(seq->event);
        const std::string quoted = platform::json::debug_quoted(name);
        if (run.started && run.success) {
            platform::log::info(kTarget, "ran shortcut {} for {}", quoted, event);
        } else {
            // trim returns a view into the temporary made by decode_lossy, which lives until the
            // whole expression ends, after the text has been formatted.
            const std::string failure =
                run.started ? fmt::format("exited with {}: {}", run.status, trim(decode_lossy(run.err))) : run.error;
            platform::log::error(kTarget, "shortcut {} for {} failed: {}", quoted, event, failure);
        }
        run_next(seq);
    });
}

}  // namespace

std::string decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const gchar* end = nullptr;
        // On failure end points at the first invalid byte; a NUL counts as invalid here. For the
        // bytes 61 FF 62 the first pass appends "a" and U+FFFD and drops two bytes, and the second
        // appends "b".
        if (g_utf8_validate_len(bytes.data(), bytes.size(), &end)) {
            out.append(bytes);
            break;
        }
        // The valid part, then one replacement character for the offending byte.
        const auto valid = static_cast<std::size_t>(end - bytes.data());
        out.append(bytes.substr(0, valid));
        out.append("\xEF\xBF\xBD");
        bytes.remove_prefix(valid + 1);
    }
    return out;
}

std::vector<Shortcut> parse_list(std::string_view output) {
    std::vector<Shortcut> out;
    const std::string text = decode_lossy(output);
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        // With no line feed left, end is npos and substr takes the rest. The output "A\r\n\n B"
        // gives A and B, the blank line being skipped.
        const std::string_view line = trim(rest.substr(0, end));
        if (!line.empty()) out.push_back(Shortcut{std::string(line)});
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return out;
}

void list_available_shortcuts(std::function<void(std::expected<std::vector<Shortcut>, std::string>)> done) {
    run_tool({"list"}, [done = std::move(done)](ToolRun run) {
        if (!run.started) {
            platform::log::trace(kTarget, "`shortcuts list` unavailable on this platform: {}", run.error);
            return done(std::unexpected(std::move(run.error)));
        }
        if (!run.success) {
            std::string err = decode_lossy(run.err);
            platform::log::error(kTarget, "`shortcuts list` exited with {}: {}", run.status, err);
            return done(std::unexpected(std::move(err)));
        }
        done(parse_list(run.out));
    });
}

void run_shortcuts(std::vector<Shortcut> bound, ShortCutEvent event, std::function<void()> done) {
    run_next(std::make_shared<Sequence>(Sequence{std::move(bound), event, 0, std::move(done)}));
}

void run_shortcuts_for_current_settings(const settings::LiveSettings& live, ShortCutEvent event,
                                        std::function<void()> done) {
    // No value means the event has no entry; an entry with an empty list still goes on to
    // run_next, which calls done at once.
    std::optional<std::vector<Shortcut>> bound;
    try {
        // Only the list is copied under the lock; the tool runs after it was let go.
        bound = live.with([&](const settings::Settings& s) -> std::optional<std::vector<Shortcut>> {
            auto it = s.shortcuts.events.find(event);
            if (it == s.shortcuts.events.end()) return std::nullopt;
            return it->second;
        });
    } catch (const std::system_error& e) {
        platform::log::error(kTarget, "could not acquire settings lock for shortcuts: {}", e.what());
        if (done) done();
        return;
    }
    if (!bound) {
        platform::log::debug(kTarget, "no shortcuts bound to {}", zeduv_data::settings::event_name(event));
        if (done) done();
        return;
    }
    run_shortcuts(std::move(*bound), event, std::move(done));
}

ShortCutEvent moment_of(bool triggered, scheduler::Reminder reminder) {
    // A reminder other than BreathingPrompt counts as the micro one.
    if (reminder == scheduler::Reminder::BreathingPrompt)
        return triggered ? ShortCutEvent::BreathingStarted : ShortCutEvent::BreathingEnded;
    return triggered ? ShortCutEvent::MicroBreathStarted : ShortCutEvent::MicroBreathEnded;
}

}  // namespace zeduv_lib::shortcuts
