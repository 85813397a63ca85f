#pragma once
// The slot in which the state store holds an interface. Start-up stores each implementation once,
// before anything reads it; from then on the slot never changes, so any thread reads it without a
// lock.

#include <memory>
#include <utility>

namespace zeduv_lib {

// The implementation of interface I as the state store holds it; copies share it.
template <class I>
class Service {
public:
    explicit Service(std::shared_ptr<I> impl) : impl_(std::move(impl)) {}

    const std::shared_ptr<I>& get() const { return impl_; }

private:
    std::shared_ptr<I> impl_;
};

}  // namespace zeduv_lib
