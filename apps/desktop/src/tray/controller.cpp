/*
 * Turns pause changes and menu clicks into updates of the tray's menu and icon. A pause change
 * picks its text, or the insert or remove step, under a mutex and posts the surface call while
 * still holding it, so the posts queue in the order of the decisions. It ends by posting an icon
 * refresh. For clicks that change the pause, the action runs first and the controller is told
 * afterwards.
 */
#include "tray/controller.hpp"

#include "platform/log/log.hpp"

namespace zeduv_lib::tray {

// An empty optional equals none of the literals, so it gets the general text, as does an unknown
// reason.
std::string_view auto_status_text(std::optional<std::string_view> reason) {
    if (reason == "game") return "Game running";
    if (reason == "camera") return "Camera in use";
    if (reason == "microphone") return "Mic in use";
    return "Auto-paused";
}

std::string_view pause_text(bool paused) { return paused ? "Resume Reminders" : "Pause Reminders"; }

MenuController::MenuController(std::shared_ptr<TraySurface> surface, std::function<bool()> is_paused, MainPoster post)
    : surface_(std::move(surface)), is_paused_(std::move(is_paused)), post_(std::move(post)) {}

void MenuController::set_paused(bool paused) {
    {
        std::lock_guard lock(pause_item_);
        post_([surface = surface_, paused] { surface->set_pause_text(pause_text(paused)); });
    }
    sync_icon();
}

void MenuController::set_auto_paused(bool engaged, std::optional<std::string> reason) {
    {
        std::lock_guard item(auto_status_item_);
        std::lock_guard shown(auto_status_shown_mutex_);
        if (engaged) {
            std::string text(auto_status_text(reason));
            // Engaging with game and then with camera inserts once: the first call finds the flag
            // false, the second finds it true and changes only the text.
            const bool insert = !auto_status_shown_;
            // Marked shown now, so that the next call relabels instead of inserting again; a
            // failed insert takes the mark back, and the next engagement tries again.
            auto_status_shown_ = true;
            // The work captures this, so the controller must still exist when it runs. On failure
            // it locks auto_status_shown_mutex_, so post_ must queue it and not run it inline
            // under the lock held here.
            post_([this, surface = surface_, text = std::move(text), insert] {
                surface->set_auto_status_text(text);
                if (!insert) return;
                if (auto done = surface->insert_auto_status(kAutoStatusPosition); !done) {
                    platform::log::warn(kTarget, "tray: failed to show auto-pause status: {}", done.error());
                    std::lock_guard again(auto_status_shown_mutex_);
                    auto_status_shown_ = false;
                }
            });
        } else if (auto_status_shown_) {
            // The mark is dropped at once, so a second clear posts no removal.
            auto_status_shown_ = false;
            post_([this, surface = surface_] {
                if (auto done = surface->remove_auto_status(); !done) {
                    platform::log::warn(kTarget, "tray: failed to hide auto-pause status: {}", done.error());
                    std::lock_guard again(auto_status_shown_mutex_);
                    auto_status_shown_ = true;
                }
            });
        }
    }
    sync_icon();
}

void MenuController::sync_icon() {
    // Read when the change is made, so that the icon shows the latest state whatever order the
    // callers came in.
    post_([surface = surface_, is_paused = is_paused_] { surface->show_icon(is_paused()); });
}

void handle_menu_event(std::string_view id, TrayActions& actions, TrayController& controller) {
    if (id == kQuit.id) {
        actions.quit();
    } else if (id == kSettings.id) {
        actions.open_settings();
    } else if (id == kPause30.id) {
        // The pause is set before the controller is told, since the icon refresh reads is_paused.
        actions.pause_for(std::chrono::seconds(1800));
        controller.set_paused(true);
    } else if (id == kPause60.id) {
        actions.pause_for(std::chrono::seconds(3600));
        controller.set_paused(true);
    } else if (id == kShowPrompt.id) {
        platform::log::info(kTarget, "tray: breathe now requested");
        actions.breathe_now();
    } else if (id == kTogglePause.id) {
        const bool paused = actions.toggle_pause();
        platform::log::info(kTarget, "tray: reminders {} manually", paused ? "paused" : "resumed");
        controller.set_paused(paused);
    }
}

}  // namespace zeduv_lib::tray
