#pragma once
// First use: shortly after start-up the settings window comes to the front, centred and kept
// above other windows, until its page reports "onboarding-completed".

#include "platform/async/runtime.hpp"
#include "platform/shell/app.hpp"

#include <chrono>

namespace zeduv_lib::ipc {
class CommandTable;
class EventRegistry;
}  // namespace zeduv_lib::ipc

namespace zeduv_lib::onboarding {

// The settings window's page reports the end of onboarding (payload null).
struct OnboardingCompleted {
    static constexpr std::string_view kTypeName = "OnboardingCompleted";
    static constexpr bool kUnit = true;
    static constexpr bool kSentByPages = true;
};

inline constexpr std::chrono::milliseconds kShowDelay{1300};

// Registers the listener and starts the onboarding task; returns at once. Main thread.
void run_onboarding(platform::shell::App& app, platform::async::Runtime& runtime);

// "onboarding-completed".
void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events);

}  // namespace zeduv_lib::onboarding
