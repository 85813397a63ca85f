#pragma once
// The tray's menu and icon state. The menu reads, top to bottom: "Breathe Now", "Settings", a
// separator, [while auto-paused, a disabled line saying why,] the pause toggle, "Pause for 30
// Minutes", "Pause for 1 Hour", a separator and "Quit Zeduv". The toggle reads "Pause Reminders"
// or "Resume Reminders" after the last pause change; the icon follows whether reminders are
// paused for any reason, auto-pause included.
//
// `MenuController`, the tray's `TrayController`, is called from any thread (the menu on the main
// thread, the scheduler and the auto-pause monitor from their tasks): it decides under its locks
// and hands the menu and icon changes to the main thread in that order, without waiting for them.

#include "tray/tray.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zeduv_lib::tray {

inline constexpr std::string_view kTarget = "zeduv_lib::tray";
// The tray icon's id.
inline constexpr std::string_view kTrayId = "settings";

struct MenuItem {
    std::string_view id;
    std::string_view text;
    bool enabled;
};

inline constexpr MenuItem kShowPrompt{"show_prompt", "Breathe Now", true};
inline constexpr MenuItem kSettings{"settings", "Settings", true};
inline constexpr MenuItem kAutoStatus{"auto_status", "Auto-paused", false};
inline constexpr MenuItem kTogglePause{"toggle_pause", "Pause Reminders", true};
inline constexpr MenuItem kPause30{"pause_30", "Pause for 30 Minutes", true};
inline constexpr MenuItem kPause60{"pause_60", "Pause for 1 Hour", true};
inline constexpr MenuItem kQuit{"quit", "Quit Zeduv", true};

// Where the status line goes while it is shown; the toggle and what follows move down by one.
inline constexpr int kAutoStatusPosition = 3;

// The status line's text for the condition that engaged auto-pause.
std::string_view auto_status_text(std::optional<std::string_view> reason);
// The toggle's text.
std::string_view pause_text(bool paused);

// The menu and the icon as the controller changes them. Main thread only.
class TraySurface {
public:
    virtual ~TraySurface() = default;
    virtual void set_pause_text(std::string_view text) = 0;
    // Sets the status line's text and keeps it disabled.
    virtual void set_auto_status_text(std::string_view text) = 0;
    virtual std::expected<void, std::string> insert_auto_status(int position) = 0;
    virtual std::expected<void, std::string> remove_auto_status() = 0;
    // Shows the paused or the normal image on the tray icon, when the icon exists.
    virtual void show_icon(bool paused) = 0;
};

// Runs work on the main thread after the work already queued there.
using MainPoster = std::function<void(std::function<void()>)>;

class MenuController final : public TrayController {
public:
    // `is_paused` answers whether reminders are paused for any reason (read on the main thread).
    MenuController(std::shared_ptr<TraySurface> surface, std::function<bool()> is_paused, MainPoster post);

    // The toggle reads "Resume Reminders" when paused, "Pause Reminders" otherwise; then the icon.
    void set_paused(bool paused) override;
    // Shows or relabels the status line when engaged, removes it when cleared; then the icon.
    void set_auto_paused(bool engaged, std::optional<std::string> reason) override;
    // Brings the icon in line with whether reminders are paused.
    void sync_icon();

private:
    std::shared_ptr<TraySurface> surface_;
    std::function<bool()> is_paused_;
    MainPoster post_;
    std::mutex pause_item_;
    // Taken in this order: the status line's item, then whether it is shown.
    std::mutex auto_status_item_;
    std::mutex auto_status_shown_mutex_;
    bool auto_status_shown_ = false;
};

// What the menu reaches outside the tray.
class TrayActions {
public:
    virtual ~TrayActions() = default;
    // Shows the main reminder now, without the card; refused quietly while one is on screen.
    virtual void breathe_now() = 0;
    // Shows and focuses the settings window (creating it from its configuration if it is gone).
    virtual void open_settings() = 0;
    virtual void pause_for(std::chrono::seconds duration) = 0;
    // Answers whether reminders are paused afterwards.
    virtual bool toggle_pause() = 0;
    virtual void quit() = 0;
};

// What choosing the menu item `id` does; an id the menu does not have does nothing.
void handle_menu_event(std::string_view id, TrayActions& actions, TrayController& controller);

}  // namespace zeduv_lib::tray
