#pragma once

#include <mutex>

namespace platform::lazy::detail {

// Held while a library is being opened and while clean library pages are dropped, so that a drop
// never reads a mapping that a library being opened on another thread is still writing.
std::mutex& loader_lock();

}  // namespace platform::lazy::detail
