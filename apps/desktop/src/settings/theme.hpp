#pragma once
// The windows' colour theme. A forced theme sets GTK's dark-theme preference, which the web views
// pass on to the pages as `prefers-color-scheme`. With no forced theme the desktop's colour scheme
// decides: it is read from the desktop portal's "org.freedesktop.appearance" "color-scheme" over
// the session bus and followed when it changes. Main thread only.

#include <memory>
#include <optional>

#include "settings/store.hpp"

namespace zeduv_lib::settings {

class ThemeController {
public:
    ThemeController();
    ~ThemeController();
    ThemeController(const ThemeController&) = delete;
    ThemeController& operator=(const ThemeController&) = delete;

    void set(std::optional<Theme> theme);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zeduv_lib::settings
