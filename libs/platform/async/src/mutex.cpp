#include "platform/async/mutex.hpp"

namespace platform::async {

void AsyncMutex::Guard::unlock() {
    auto state = std::move(state_);
    if (!state) return;
    std::unique_lock lock(state->mutex);
    // The lock passes straight to the oldest waiter, so nobody can barge in between.
    if (auto next = state->waiters.pop_front()) {
        lock.unlock();
        detail::Parked<Guard>::complete(std::move(*next), {}, Guard(state));
        return;
    }
    state->locked = false;
}

AsyncMutex::Guard AsyncMutex::try_lock() {
    std::lock_guard lock(state_->mutex);
    if (state_->locked) return Guard();
    state_->locked = true;
    return Guard(state_);
}

}  // namespace platform::async
