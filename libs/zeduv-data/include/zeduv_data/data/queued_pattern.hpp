#pragma once
// The pattern of the next breathing session, handed over by an MCP tool without touching the
// settings: one slot in memory, filled by the tool and emptied by the breathing window.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "platform/json/describe.hpp"
#include "zeduv_data/data/breathing_patterns.hpp"
#include "zeduv_data/settings/pattern.hpp"

namespace zeduv_data::data {

// A one-off pattern, stored nowhere.
struct CustomPattern {
    double countdown_seconds{};
    std::uint32_t rounds{};
    BreathCyclePattern pattern;

    friend bool operator==(const CustomPattern&, const CustomPattern&) = default;
};

// A stored preset or playlist with the options of the settings' choice, or a one-off pattern.
struct QueuedPattern : std::variant<settings::BreathingPatternConfig, CustomPattern> {
    using PresetOrPlaylist = settings::BreathingPatternConfig;
    using Custom = CustomPattern;
    using variant::variant;
    QueuedPattern() : variant(CustomPattern{}) {}
};

// The one slot, shared by every copy of the handle; empty when created. It checks nothing.
class NextBreathSessionQueue {
public:
    NextBreathSessionQueue() : state_(std::make_shared<State>()) {}

    // Replaces what the slot holds (a pattern queued earlier and never taken is dropped).
    void fill(QueuedPattern pattern) const {
        std::lock_guard lock(state_->mutex);
        state_->slot = std::move(pattern);
    }
    // Takes the content out, leaving the slot empty (the command `pop_queued_breathing_pattern`).
    std::optional<QueuedPattern> take() const {
        std::lock_guard lock(state_->mutex);
        return std::exchange(state_->slot, std::nullopt);
    }

private:
    struct State {
        std::mutex mutex;
        std::optional<QueuedPattern> slot;
    };
    std::shared_ptr<State> state_;
};

}  // namespace zeduv_data::data

namespace platform::json {

template <>
inline const auto description<zeduv_data::data::CustomPattern> = record<zeduv_data::data::CustomPattern>(
    "CustomPattern", "zeduv_data::data::queued_pattern",
    field("countdown_seconds", &zeduv_data::data::CustomPattern::countdown_seconds),
    field("rounds", &zeduv_data::data::CustomPattern::rounds),
    field("pattern", &zeduv_data::data::CustomPattern::pattern));

template <>
inline const auto description<zeduv_data::data::QueuedPattern> =
    variants<zeduv_data::data::QueuedPattern>("QueuedPattern", "zeduv_data::data::queued_pattern",
                                              newtype<zeduv_data::settings::BreathingPatternConfig>("PresetOrPlaylist"),
                                              newtype<zeduv_data::data::CustomPattern>("Custom"));

}  // namespace platform::json
