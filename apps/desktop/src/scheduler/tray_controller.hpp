#pragma once
// The tray as the scheduler and the system monitor reach it: the pause state it shows. The tray
// provides it at start; until then there is none.

#include <optional>
#include <string>

namespace zeduv_lib::scheduler {

// Any thread; the menu and the icon change on the main thread.
class TrayController {
public:
    virtual ~TrayController() = default;
    // The pause item says "Resume Reminders" while paused, "Pause Reminders" otherwise.
    virtual void set_paused(bool paused) = 0;
    // The auto-pause status line: shown with the reason while engaged, removed when cleared.
    virtual void set_auto_paused(bool active, std::optional<std::string> reason) = 0;
};

}  // namespace zeduv_lib::scheduler
