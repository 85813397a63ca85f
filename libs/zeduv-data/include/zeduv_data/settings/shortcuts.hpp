#pragma once
// The user's shortcuts to run at four moments of a breathing reminder.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/describe.hpp"
#include "zeduv_data/settings/validation.hpp"

namespace zeduv_data::settings {

enum class ShortCutEvent { BreathingStarted, BreathingEnded, MicroBreathStarted, MicroBreathEnded };

// The text form of an event: its name exactly as declared ("BreathingStarted").
std::string_view event_name(ShortCutEvent event);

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

namespace platform::json {

template <>
inline const auto description<zeduv_data::settings::ShortCutEvent> = enumeration<zeduv_data::settings::ShortCutEvent>(
    "ShortCutEvent", "zeduv_data::settings::shortcuts",
    unit(zeduv_data::settings::ShortCutEvent::BreathingStarted, "BreathingStarted"),
    unit(zeduv_data::settings::ShortCutEvent::BreathingEnded, "BreathingEnded"),
    unit(zeduv_data::settings::ShortCutEvent::MicroBreathStarted, "MicroBreathStarted"),
    unit(zeduv_data::settings::ShortCutEvent::MicroBreathEnded, "MicroBreathEnded"));

template <>
inline const auto description<zeduv_data::settings::Shortcut> =
    record<zeduv_data::settings::Shortcut>("Shortcut", "zeduv_data::settings::shortcuts",
                                           field("name", &zeduv_data::settings::Shortcut::name))
        .doc(" A shortcut in the Shortcuts app, by its name.");

template <>
inline const auto description<zeduv_data::settings::Shortcuts> =
    wrapper<zeduv_data::settings::Shortcuts>("Shortcuts", "zeduv_data::settings::shortcuts",
                                             &zeduv_data::settings::Shortcuts::events)
        .transparent();

}  // namespace platform::json
