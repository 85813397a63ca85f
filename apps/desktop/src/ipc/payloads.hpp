#pragma once
// Payload types of the events whose owners are not built yet. Each stands in for the owner's
// record with any JSON value under the record's name, so the event keeps its name and the pages
// their bindings; the owning subsystem replaces the stand-in with its own described record.

#include "platform/json/describe.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

#define ZEDUV_STAND_IN_PAYLOAD(Type, Module)                                                          \
    namespace zeduv_lib::ipc {                                                                        \
    struct Type {                                                                                     \
        static constexpr std::string_view kTypeName = #Type;                                          \
        nlohmann::json value;                                                                         \
    };                                                                                                \
    }                                                                                                 \
    template <>                                                                                       \
    inline const auto platform::json::description<zeduv_lib::ipc::Type> =                             \
        platform::json::wrapper<zeduv_lib::ipc::Type>(#Type, Module, &zeduv_lib::ipc::Type::value).transparent();

ZEDUV_STAND_IN_PAYLOAD(Notification, "zeduv_lib::notifications")
ZEDUV_STAND_IN_PAYLOAD(BreathingPromptAction, "zeduv_lib::notifications")
ZEDUV_STAND_IN_PAYLOAD(UpdateNotificationAction, "zeduv_lib::notifications")
ZEDUV_STAND_IN_PAYLOAD(UpdateStatus, "zeduv_lib::updater")
ZEDUV_STAND_IN_PAYLOAD(CustomVisualizationChanged, "zeduv_data::data::custom_visualizations")
ZEDUV_STAND_IN_PAYLOAD(CustomVisualizationPreviewRequested, "zeduv_lib::data::visualization_preview")
ZEDUV_STAND_IN_PAYLOAD(CustomVisualizationPreviewCancelled, "zeduv_lib::data::visualization_preview")

#undef ZEDUV_STAND_IN_PAYLOAD

namespace zeduv_lib::ipc {

// Unit events: their payload is null.
struct OnboardingCompleted {
    static constexpr std::string_view kTypeName = "OnboardingCompleted";
    static constexpr bool kUnit = true;
};
struct SettingsChanged {
    static constexpr std::string_view kTypeName = "SettingsChanged";
    static constexpr bool kUnit = true;
};
struct DataChanged {
    static constexpr std::string_view kTypeName = "DataChanged";
    static constexpr bool kUnit = true;
};

}  // namespace zeduv_lib::ipc
