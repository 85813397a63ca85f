#pragma once
// The scheduler's records that other parts of the core see: the refusal of a reminder asked for
// by hand.

#include "platform/json/describe.hpp"
#include "scheduler/reminder.hpp"

#include <string>
#include <variant>

namespace zeduv_lib::scheduler {

struct RequestedActive {
    Reminder reminder{};
    friend bool operator==(const RequestedActive&, const RequestedActive&) = default;
};
struct InvalidPattern {
    std::string message;
    friend bool operator==(const InvalidPattern&, const InvalidPattern&) = default;
};
// A reminder was asked for while one is on screen, or a requested session's pattern is invalid.
struct ReminderSchedulerError : std::variant<RequestedActive, InvalidPattern> {
    using variant::variant;
};

}  // namespace zeduv_lib::scheduler

namespace platform::json {

template <>
inline const auto description<zeduv_lib::scheduler::ReminderSchedulerError> =
    variants<zeduv_lib::scheduler::ReminderSchedulerError>(
        "ReminderSchedulerError", "zeduv_lib::scheduler",
        newtype<zeduv_lib::scheduler::RequestedActive>("RequestedActive",
                                                       &zeduv_lib::scheduler::RequestedActive::reminder),
        newtype<zeduv_lib::scheduler::InvalidPattern>("InvalidPattern", &zeduv_lib::scheduler::InvalidPattern::message));

}  // namespace platform::json
