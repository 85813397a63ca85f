#pragma once
// The tray icon: an application indicator exported on the session bus as a status notifier item,
// with a GTK menu that the desktop's panel shows. The indicator library is opened at run time
// (libayatana-appindicator3, else libappindicator3), so the program starts without it; a desktop
// without a panel simply shows no icon. Main thread only.

#include <expected>
#include <memory>
#include <string>

typedef struct _GtkMenu GtkMenu;

namespace zeduv_lib::tray {

class Indicator {
public:
    // Creates the indicator `id` showing `icon_name` from the folder `icon_path`, with `menu`.
    // Fails when no indicator library can be opened or the indicator cannot be made.
    static std::expected<Indicator, std::string> create(const std::string& id, const std::string& icon_path,
                                                        const std::string& icon_name, GtkMenu* menu);

    Indicator(Indicator&&) noexcept;
    Indicator& operator=(Indicator&&) noexcept;
    ~Indicator();

    const std::string& id() const;
    // Shows the icon of that name from the indicator's folder.
    void set_icon(const std::string& icon_name);

private:
    struct Impl;
    explicit Indicator(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zeduv_lib::tray
