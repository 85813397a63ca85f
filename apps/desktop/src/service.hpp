#pragma once
// The slot in which the state store holds an interface: start-up stores a stand-in or the real
// implementation, and a subsystem that lands later replaces it without anyone holding on to the
// old one.

#include <memory>
#include <mutex>
#include <utility>

namespace zeduv_lib {

// The slot of an interface in the state store. Copies share the slot; `get` and `replace` may be
// called from any thread, and a caller that took the implementation keeps it until it is done.
template <class I>
class Service {
public:
    explicit Service(std::shared_ptr<I> impl) : slot_(std::make_shared<Slot>(std::move(impl))) {}

    std::shared_ptr<I> get() const {
        std::lock_guard lock(slot_->mutex);
        return slot_->impl;
    }
    void replace(std::shared_ptr<I> impl) const {
        std::lock_guard lock(slot_->mutex);
        slot_->impl = std::move(impl);
    }

private:
    struct Slot {
        explicit Slot(std::shared_ptr<I> i) : impl(std::move(i)) {}
        std::mutex mutex;
        std::shared_ptr<I> impl;
    };
    std::shared_ptr<Slot> slot_;
};

}  // namespace zeduv_lib
