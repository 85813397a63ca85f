#include "notifications/notification.hpp"

#include "notifications/presenter.hpp"

namespace zeduv_lib::notifications {

std::string_view variant_name(NotificationType type) {
    return type == NotificationType::BreathingPrompt ? "BreathingPrompt" : "UpdateReady";
}

platform::async::AsyncMutex& window_lock() {
    // Never destroyed: a card's hide task may still hold it while the process ends.
    static auto* lock = new platform::async::AsyncMutex();
    return *lock;
}

}  // namespace zeduv_lib::notifications
