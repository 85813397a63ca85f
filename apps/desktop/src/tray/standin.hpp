#pragma once
// Stands in for the tray until it is built: no icon, no menu, nothing to update.

#include "tray/tray.hpp"

namespace zeduv_lib::tray {

class StandInTray final : public TrayController {
public:
    void set_paused(bool) override {}
    void set_auto_paused(bool, std::optional<std::string>) override {}
};

}  // namespace zeduv_lib::tray
