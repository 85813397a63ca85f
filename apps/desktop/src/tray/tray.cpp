#include "tray/tray.hpp"

#include "notifications/desktop_notice.hpp"
#include "platform/gobject/gobject.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/app.hpp"
#include "scheduler/scheduler.hpp"
#include "state/state.hpp"
#include "tray/controller.hpp"
#include "tray/host_watch.hpp"
#include "tray/indicator.hpp"
#include "updater/updater.hpp"
#include "windows/settings_window.hpp"
#include "windows/window_table.hpp"

#include <gtk/gtk.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace zeduv_lib::tray {

namespace {

namespace fs = std::filesystem;
namespace gobject = platform::gobject;

// The two tray images, decoded once. The indicator shows icons by name from a folder, so the
// decoded images are written once into a private folder of the user's run-time directory and
// switched by name from there; the resource files are not read again.
struct TrayIcons {
    gobject::Ref<GdkPixbuf> normal;
    gobject::Ref<GdkPixbuf> paused;
    fs::path folder;
    static constexpr std::string_view kNormalName = "tray_icon_osx";
    static constexpr std::string_view kPausedName = "tray_icon_paused_osx";

    static std::expected<TrayIcons, std::string> load(const fs::path& resources, const std::string& app_id) {
        TrayIcons icons;
        for (auto [file, slot] :
             {std::pair{kNormalIconFile, &icons.normal}, std::pair{kPausedIconFile, &icons.paused}}) {
            const fs::path path = resources / file;
            gobject::Error error;
            *slot = gobject::Ref<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), error.out()));
            if (!*slot) return std::unexpected(error.message_or(fmt::format("failed to load {}", path.string())));
        }
        icons.folder = fs::path(g_get_user_runtime_dir()) / app_id / "tray";
        std::error_code ec;
        fs::create_directories(icons.folder, ec);
        if (ec) return std::unexpected(fmt::format("failed to create {}: {}", icons.folder.string(), ec.message()));
        for (auto [name, image] :
             {std::pair{kNormalName, icons.normal.get()}, std::pair{kPausedName, icons.paused.get()}}) {
            const fs::path path = icons.folder / (std::string(name) + ".png");
            gobject::Error error;
            if (!gdk_pixbuf_save(image, path.c_str(), "png", error.out(), nullptr)) {
                return std::unexpected(error.message_or(fmt::format("failed to write {}", path.string())));
            }
        }
        return icons;
    }
};

// The tray's menu: the items in their order, the status line kept by a reference of our own
// while it is out of the menu (a menu destroys what it removes otherwise), and the icon.
class TrayMenu : public TraySurface {
public:
    using Handler = std::function<void(std::string_view id)>;

    explicit TrayMenu(TrayIcons icons)
        : icons_(std::move(icons)),
          menu_(gobject::Ref<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())))),
          auto_status_(gobject::Ref<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(make_item(kAutoStatus))))) {
        GtkWidget* order[] = {make_item(kShowPrompt),        make_item(kSettings), gtk_separator_menu_item_new(),
                              make_item(kTogglePause),       make_item(kPause30),  make_item(kPause60),
                              gtk_separator_menu_item_new(), make_item(kQuit)};
        pause_item_ = order[3];
        for (GtkWidget* item : order) {
            gtk_widget_show(item);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), item);
        }
        gtk_widget_show(auto_status_.get());
    }
    ~TrayMenu() override {
        connections_.clear();
        indicator_.reset();
        gtk_widget_destroy(menu_.get());
        gtk_widget_destroy(auto_status_.get());
    }

    GtkMenu* menu() const { return GTK_MENU(menu_.get()); }
    const TrayIcons& icons() const { return icons_; }
    void set_handler(Handler handler) { handler_ = std::move(handler); }
    void set_indicator(Indicator indicator, std::function<void()> no_panel) {
        indicator_.emplace(std::move(indicator));
        host_watch_ = std::make_unique<HostWatch>(std::move(no_panel));
    }
    // Whether the watch found that no panel shows the icon.
    bool icon_unseen() const { return host_watch_ && host_watch_->no_host(); }

    void set_pause_text(std::string_view text) override { set_label(pause_item_, text); }
    void set_auto_status_text(std::string_view text) override {
        set_label(auto_status_.get(), text);
        gtk_widget_set_sensitive(auto_status_.get(), FALSE);
    }
    std::expected<void, std::string> insert_auto_status(int position) override {
        if (gtk_widget_get_parent(auto_status_.get()))
            return std::unexpected(std::string("the status line is already in the menu"));
        gtk_menu_shell_insert(GTK_MENU_SHELL(menu_.get()), auto_status_.get(), position);
        return {};
    }
    std::expected<void, std::string> remove_auto_status() override {
        if (gtk_widget_get_parent(auto_status_.get()) != menu_.get())
            return std::unexpected(std::string("the status line is not in the menu"));
        gtk_container_remove(GTK_CONTAINER(menu_.get()), auto_status_.get());
        return {};
    }
    void show_icon(bool paused) override {
        if (!indicator_) return;
        indicator_->set_icon(std::string(paused ? TrayIcons::kPausedName : TrayIcons::kNormalName));
    }

private:
    GtkWidget* make_item(const MenuItem& spec) {
        GtkWidget* item = gtk_menu_item_new_with_label(std::string(spec.text).c_str());
        gtk_widget_set_sensitive(item, spec.enabled);
        ids_.push_back(std::make_unique<Activation>(Activation{this, std::string(spec.id)}));
        connections_.add(item, "activate", on_activate, ids_.back().get());
        return item;
    }
    static void set_label(GtkWidget* item, std::string_view text) {
        gtk_menu_item_set_label(GTK_MENU_ITEM(item), std::string(text).c_str());
    }

    struct Activation {
        TrayMenu* menu;
        std::string id;
    };
    static void on_activate(GtkMenuItem*, gpointer data) {
        auto* a = static_cast<Activation*>(data);
        if (a->menu->handler_) a->menu->handler_(a->id);
    }

    TrayIcons icons_;
    // Declared before the widgets, whose construction connects the items' handlers.
    std::vector<std::unique_ptr<Activation>> ids_;
    gobject::Connections connections_;
    gobject::Ref<GtkWidget> menu_;
    gobject::Ref<GtkWidget> auto_status_;
    GtkWidget* pause_item_ = nullptr;
    std::optional<Indicator> indicator_;
    // Says in the log when no panel shows the icon.
    std::unique_ptr<HostWatch> host_watch_;
    Handler handler_;
};

// What a second launch of the program does (see `second_launch`).
struct SecondLaunch {
    std::function<void()> run;
};

// The menu's reach into the program: the scheduler and the updater stored at the time of the
// click, and the settings window. Main thread, as the menu delivers its clicks.
class AppTrayActions final : public TrayActions {
public:
    explicit AppTrayActions(platform::shell::App& app) : app_(app) {}

    void breathe_now() override {
        // Refused while a reminder is on screen; nothing else happens then.
        (void)scheduler()->present_now(scheduler::Reminder::BreathingPrompt, std::nullopt,
                                       scheduler::ReminderMode{std::monostate{}});
    }
    void open_settings() override {
        const std::string label(windows::label(windows::AppWindow::Settings));
        if (auto* window = app_.window(label)) {
            windows::show_settings(app_, *window);
            return;
        }
        // Closing only hides it, so it is normally there; made again from its configuration.
        platform::log::info(kTarget, "tray: no settings window, creating");
        const auto& configured = app_.config().windows;
        const auto entry =
            std::find_if(configured.begin(), configured.end(), [&](const auto& w) { return w.label == label; });
        if (entry == configured.end()) {
            platform::log::error(kTarget, "tray: no window config for settings");
            return;
        }
        if (auto made = app_.create_window(*entry); !made) {
            platform::log::error(kTarget, "tray: failed to create settings window: {}", made.error());
        }
    }
    void pause_for(std::chrono::seconds duration) override {
        if (auto paused = scheduler()->pause_for(duration); !paused) {
            platform::log::error(kTarget, "tray: failed to pause reminders: {}", paused.error());
        }
    }
    bool toggle_pause() override { return scheduler()->toggle_pause(); }
    void quit() override { updater::quit(app_); }

private:
    std::shared_ptr<scheduler::ReminderScheduler> scheduler() { return service<scheduler::ReminderScheduler>(app_); }
    platform::shell::App& app_;
};

}  // namespace

fs::path resource_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    // A build keeps the images beside the executable; an installed copy under its prefix's
    // "share/zeduv" (/usr/bin/zeduv reads /usr/share/zeduv).
    const fs::path installed = exe.parent_path().parent_path() / "share" / "zeduv";
    if (!fs::exists(exe.parent_path() / kNormalIconFile, ec) && fs::exists(installed / kNormalIconFile, ec))
        return installed;
    return exe.parent_path();
}

std::expected<void, std::string> build_tray(platform::shell::App& app, const fs::path& resources,
                                            std::shared_ptr<TrayActions> actions, std::function<bool()> is_paused) {
    auto icons = TrayIcons::load(resources, app.identifier());
    if (!icons) return std::unexpected(icons.error());
    auto menu = std::make_shared<TrayMenu>(std::move(*icons));
    auto controller = std::make_shared<MenuController>(menu, std::move(is_paused), &platform::shell::post_to_main);
    // Stored before the icon exists, so that the handler always finds it.
    provide<TrayController>(app, controller);
    menu->set_handler([actions, weak = std::weak_ptr(controller)](std::string_view id) {
        if (auto controller = weak.lock()) handle_menu_event(id, *actions, *controller);
    });
    auto indicator = Indicator::create(std::string(kTrayId), menu->icons().folder.string(),
                                       std::string(TrayIcons::kNormalName), menu->menu());
    if (!indicator) return std::unexpected(indicator.error());
    menu->set_indicator(std::move(*indicator), [] {
        notifications::tell_desktop(
            "Zeduv's tray icon can't be shown",
            "No panel on this desktop shows tray icons. On GNOME, install and enable the AppIndicator extension "
            "(gnome-shell-extension-appindicator). Until then, start Zeduv again from the applications menu to open "
            "its settings.");
    });
    // Without a panel the program can be reached only by starting it again.
    app.manage(SecondLaunch{[weak = std::weak_ptr(menu), actions] {
        auto shown = weak.lock();
        if (!shown || !shown->icon_unseen()) return;
        platform::log::info(kTarget, "tray: started again while no panel shows the icon: opening the settings");
        actions->open_settings();
    }});
    // The menu lives as long as the application: the store keeps the controller, which keeps it.
    platform::log::info(kTarget, "tray built");
    return {};
}

void second_launch(platform::shell::App& app) {
    if (auto* launch = app.try_state<SecondLaunch>()) launch->run();
}

std::expected<void, std::string> build(platform::shell::App& app) {
    auto is_paused = [&app] {
        auto scheduler = try_stored<scheduler::ReminderScheduler>(app);
        return scheduler && scheduler->is_paused();
    };
    return build_tray(app, resource_dir(), std::make_shared<AppTrayActions>(app), is_paused);
}

}  // namespace zeduv_lib::tray
