#pragma once
// The one rule between the database connection's lock and the live settings' lock: the
// connection is always taken first. The preset repair holds the settings lock while it looks
// presets up through the already locked connection; anyone who waited for the connection while
// holding the settings would deadlock against it. Debug builds track the settings lock per thread
// and stop at the first wait for the connection made under it.

#include <cassert>

namespace zeduv_data::settings::lock_order {

namespace detail {
inline thread_local int settings_depth = 0;
}

// Marks the settings lock as held by this thread for the life of the object.
class SettingsHeld {
public:
    SettingsHeld() { ++detail::settings_depth; }
    ~SettingsHeld() { --detail::settings_depth; }
    SettingsHeld(const SettingsHeld&) = delete;
    SettingsHeld& operator=(const SettingsHeld&) = delete;
};

inline bool settings_held() { return detail::settings_depth > 0; }

// Called before waiting for the database connection.
inline void before_connection_lock() {
    assert(!settings_held() && "the connection's lock must be taken before the settings lock, never after");
}

}  // namespace zeduv_data::settings::lock_order
