#include "notifications/notification.hpp"

#include "notifications/presenter.hpp"

#include <atomic>

namespace zeduv_lib::notifications {

std::string_view variant_name(NotificationType type) {
    return type == NotificationType::BreathingPrompt ? "BreathingPrompt" : "UpdateReady";
}

std::uint32_t next_card_id() {
    static std::atomic<std::uint32_t> next{1};
    return next.fetch_add(1);
}

platform::async::AsyncMutex& window_lock() {
    // Never destroyed: a card's hide task may still hold it while the process ends.
    static auto* lock = new platform::async::AsyncMutex();
    return *lock;
}

}  // namespace zeduv_lib::notifications
