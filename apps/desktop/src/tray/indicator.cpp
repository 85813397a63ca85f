#include "tray/indicator.hpp"

#include <dlfcn.h>
#include <gdk/gdkx.h>
#include <glib-object.h>
#include <gtk/gtk.h>
// The indicator's class only, for its fallback slot: the library itself is opened at run time
// (its class is laid out the same in both libraries).
#include <libayatana-appindicator/app-indicator.h>

#include "platform/gobject/gobject.hpp"

#include <fmt/format.h>

#include <mutex>
#include <utility>

namespace zeduv_lib::tray {

namespace {

// The few entry points of the indicator library that the tray uses, as the library exports them.
// The indicator is a GObject; categories and statuses are small enumerations.
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

struct IndicatorLibrary {
    GType (*get_type)() = nullptr;
    void* (*new_with_path)(const char* id, const char* icon_name, int category, const char* icon_theme_path) = nullptr;
    void (*set_status)(void* indicator, int status) = nullptr;
    void (*set_menu)(void* indicator, GtkMenu* menu) = nullptr;
    void (*set_icon_full)(void* indicator, const char* icon_name, const char* icon_desc) = nullptr;
};

template <class F>
bool bind(void* handle, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(handle, name));
    return out != nullptr;
}

// Opens the library once; it stays loaded for the life of the process (its types are registered
// with GObject and cannot be unloaded).
const std::expected<IndicatorLibrary, std::string>& library() {
    static const std::expected<IndicatorLibrary, std::string> lib =
        []() -> std::expected<IndicatorLibrary, std::string> {
        static constexpr const char* kNames[] = {"libayatana-appindicator3.so.1", "libappindicator3.so.1"};
        std::string errors;
        for (const char* name : kNames) {
            void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                const char* why = dlerror();
                errors += fmt::format("{}{}", errors.empty() ? "" : "; ", why ? why : name);
                continue;
            }
            IndicatorLibrary l;
            if (bind(handle, "app_indicator_get_type", l.get_type) &&
                bind(handle, "app_indicator_new_with_path", l.new_with_path) &&
                bind(handle, "app_indicator_set_status", l.set_status) &&
                bind(handle, "app_indicator_set_menu", l.set_menu) &&
                bind(handle, "app_indicator_set_icon_full", l.set_icon_full)) {
                return l;
            }
            errors += fmt::format("{}{}: missing entry points", errors.empty() ? "" : "; ", name);
            dlclose(handle);
        }
        return std::unexpected(fmt::format("no tray indicator library: {}", errors));
    }();
    return lib;
}

}  // namespace

struct Indicator::Impl {
    std::string id;
    platform::gobject::Ref<GObject> object;
};

Indicator::Indicator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Indicator::Indicator(Indicator&&) noexcept = default;
Indicator& Indicator::operator=(Indicator&&) noexcept = default;
Indicator::~Indicator() = default;

std::expected<Indicator, std::string> Indicator::create(const std::string& id, const std::string& icon_path,
                                                        const std::string& icon_name, GtkMenu* menu) {
    const auto& lib = library();
    if (!lib) return std::unexpected(lib.error());
    // Without a status notifier panel the library falls back to an icon in an XEmbed tray, which
    // only an X11 display has; elsewhere GTK's stand-in has nothing to show in and complains (at
    // start and again at quit). There the indicator waits for a panel instead.
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
        auto* klass = static_cast<AppIndicatorClass*>(g_type_class_ref(lib->get_type()));
        klass->fallback = nullptr;
        g_type_class_unref(klass);
    }
    void* made = lib->new_with_path(id.c_str(), icon_name.c_str(), kCategoryApplicationStatus, icon_path.c_str());
    if (!made || !G_IS_OBJECT(made)) return std::unexpected(fmt::format("failed to create the tray icon {}", id));
    auto impl = std::make_unique<Impl>();
    impl->id = id;
    impl->object = platform::gobject::Ref<GObject>::adopt(G_OBJECT(made));
    // No title: without a status notifier panel the library falls back to an XEmbed icon
    // window, which would carry it and pass for one of the program's windows.
    lib->set_menu(made, menu);
    lib->set_status(made, kStatusActive);
    return Indicator(std::move(impl));
}

const std::string& Indicator::id() const { return impl_->id; }

void Indicator::set_icon(const std::string& icon_name) {
    library()->set_icon_full(impl_->object.get(), icon_name.c_str(), "Zeduv");
}

}  // namespace zeduv_lib::tray
