#include "startup_settings.hpp"

#include "platform/json/json.hpp"
#include "zeduv_data/settings/file.hpp"

#include <memory>
#include <mutex>

namespace zeduv_lib::startup_settings {

namespace {
// The live settings until the settings store provides its own record behind its mutex.
struct LiveSettings {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<settings::Settings> value;
};
}  // namespace

Loaded load(const std::filesystem::path& data_dir) {
    const auto path = data_dir / "settings.json";
    std::error_code ec;
    Loaded out;
    out.first_boot = !std::filesystem::exists(path, ec);
    out.settings = zeduv_data::settings::load_json_or_default<settings::Settings>(path);
    return out;
}

std::string summary(const settings::Settings& s) { return platform::json::to_text(s); }

void store_live(platform::shell::App& app, const settings::Settings& s) {
    app.manage(LiveSettings{.value = std::make_shared<settings::Settings>(s)});
}

settings::Settings live_copy(platform::shell::App& app) {
    auto* live = app.try_state<LiveSettings>();
    std::lock_guard lock(*live->mutex);
    return *live->value;
}

void apply_theme(platform::shell::App& app, const settings::Settings& s) {
    using zeduv_data::settings::ThemeMode;
    using Theme = platform::shell::App::Theme;
    switch (s.visuals.theme) {
        case ThemeMode::System: app.set_theme(std::nullopt); break;
        case ThemeMode::Light: app.set_theme(Theme::Light); break;
        case ThemeMode::Dark: app.set_theme(Theme::Dark); break;
    }
}

}  // namespace zeduv_lib::startup_settings
