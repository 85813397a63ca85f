#pragma once
// First use: shortly after start-up the settings window comes to the front, centred and kept
// above other windows, until its page reports "onboarding-completed".

#include "platform/async/runtime.hpp"
#include "platform/shell/app.hpp"

#include <chrono>

namespace zeduv_lib::onboarding {

inline constexpr std::chrono::milliseconds kShowDelay{1300};

// Registers the listener and starts the onboarding task; returns at once. Main thread.
void run_onboarding(platform::shell::App& app, platform::async::Runtime& runtime);

}  // namespace zeduv_lib::onboarding
