#pragma once
// The user's shortcuts to run at four moments of a breathing reminder.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zeduv_data/settings/validation.hpp"

namespace zeduv_data::settings {

enum class ShortCutEvent { BreathingStarted, BreathingEnded, MicroBreathStarted, MicroBreathEnded };

// The text form of an event: its name exactly as declared ("BreathingStarted").
std::string_view event_name(ShortCutEvent event);
std::optional<ShortCutEvent> parse_event(std::string_view name);

// A shortcut in the Shortcuts app, by its name.
struct Shortcut {
    std::string name;
    bool operator==(const Shortcut&) const = default;
};

// For each event, the shortcuts to run in list order. A missing event and an empty list both
// mean that nothing runs.
struct Shortcuts {
    std::map<ShortCutEvent, std::vector<Shortcut>> events;
    bool operator==(const Shortcuts&) const = default;
};

// Every event's list must hold only shortcuts with a name that is not blank; the repair drops
// the blank ones and keeps the others in order.
template <>
struct Validate<Shortcuts> {
    static void check(Shortcuts& shortcuts, Check& check);
};

}  // namespace zeduv_data::settings
