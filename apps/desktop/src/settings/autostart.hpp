#pragma once
// Launch at login on Linux desktops: an XDG autostart entry "<name>.desktop" in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart when the variable is unset or relative). The
// entry starts the AppImage when the program runs from one ($APPIMAGE), else this executable.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/store.hpp"

namespace zeduv_lib::settings {

// One argument of an Exec key: always in double quotes, with `"`, `` ` ``, `$` and `\` escaped
// inside them, "%" doubled, then the escapes every string value takes (so a backslash in the
// argument is written as four). Control characters other than tab, newline and return cannot be
// written in an entry and are refused.
std::optional<std::string> desktop_exec_argument(std::string_view argument);

// The entry's text for a program named `name` started by `executable`, shown with the themed icon
// `icon`. Its TryExec names `executable`, so the entry is skipped once that file is gone.
std::optional<std::string> autostart_entry(std::string_view name, const std::filesystem::path& executable,
                                           std::string_view icon);

class XdgAutostart final : public LaunchAtLogin {
public:
    XdgAutostart(std::string name, std::filesystem::path entry_dir, std::filesystem::path executable, std::string icon);

    // From the environment: the folder above, the executable as described above. Nothing when
    // neither XDG_CONFIG_HOME nor HOME is usable or the executable cannot be found.
    static std::optional<XdgAutostart> from_environment(std::string name, std::string icon);

    std::expected<void, std::string> enable() override;
    std::expected<void, std::string> disable() override;

    const std::filesystem::path& entry_path() const { return entry_; }

private:
    std::string name_;
    std::filesystem::path entry_;
    std::filesystem::path executable_;
    std::string icon_;
};

// Stands in when the environment gives no autostart folder: every change fails with `reason`.
class StandInAutostart final : public LaunchAtLogin {
public:
    explicit StandInAutostart(std::string reason) : reason_(std::move(reason)) {}
    std::expected<void, std::string> enable() override { return std::unexpected(reason_); }
    std::expected<void, std::string> disable() override { return std::unexpected(reason_); }

private:
    std::string reason_;
};

}  // namespace zeduv_lib::settings
