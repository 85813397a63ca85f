// The card's window and events in the running program: the window "notification" is shown on
// the main thread without taking the keyboard focus, hidden there too, and the card's events go
// through the application's event bus (the question to the card's page only).
#include "notifications/presenter.hpp"

#include "platform/shell/app.hpp"
#include "platform/shell/on_main.hpp"
#include "windows/window_table.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zeduv_lib::notifications {

namespace {

namespace asio = boost::asio;
using platform::shell::App;

const std::string kLabel(windows::label(windows::AppWindow::Notification));

// Who waits to hear that the card window's page ended: the card on screen, if any.
struct PageEndWatchers {
    std::mutex mutex;
    std::map<CardSurface::ListenerId, std::shared_ptr<std::function<void()>>> handlers;
    CardSurface::ListenerId next = 1;
};

PageEndWatchers& page_end_watchers() {
    static PageEndWatchers watchers;
    return watchers;
}

class AppCardSurface final : public CardSurface {
public:
    explicit AppCardSurface(App& app) : app_(&app) {}

    asio::awaitable<bool> show() override {
        auto showing = platform::shell::on_main([app = app_] {
            auto* window = app->window(kLabel);
            if (window) window->show_without_focus();
            return window != nullptr;
        });
        // Once the main loop has ended nothing answers, and the card is skipped as if the
        // window were gone.
        auto shown = co_await std::move(showing);
        co_return shown.value_or(false);
    }

    void hide() override {
        platform::shell::try_post_to_main([app = app_] {
            if (auto* window = app->window(kLabel)) window->hide();
        });
    }

    ListenerId listen(std::string event, std::function<void(const nlohmann::json&)> handler) override {
        return app_->listen(std::move(event), std::move(handler));
    }
    void unlisten(ListenerId id) override { app_->unlisten(id); }
    void emit(std::string event, nlohmann::json payload, std::string page_text,
              std::function<void(bool)> delivered) override {
        app_->emit({.name = std::move(event),
                    .payload = std::move(payload),
                    .page_text = std::move(page_text),
                    .to = kLabel,
                    .delivery = platform::shell::Delivery{kLabel, std::move(delivered)}});
    }
    ListenerId watch_page_end(std::function<void()> handler) override {
        auto& watchers = page_end_watchers();
        std::lock_guard lock(watchers.mutex);
        const ListenerId id = watchers.next++;
        watchers.handlers.emplace(id, std::make_shared<std::function<void()>>(std::move(handler)));
        return id;
    }
    void unwatch_page_end(ListenerId id) override {
        auto& watchers = page_end_watchers();
        std::lock_guard lock(watchers.mutex);
        watchers.handlers.erase(id);
    }

private:
    App* app_;  // outlives every card: the run time ends before the application
};

}  // namespace

std::shared_ptr<CardSurface> app_card_surface(App& app) { return std::make_shared<AppCardSurface>(app); }

void page_crashed(App&, platform::shell::Window& window) {
    if (window.label() != kLabel) return;
    std::vector<std::shared_ptr<std::function<void()>>> handlers;
    {
        auto& watchers = page_end_watchers();
        std::lock_guard lock(watchers.mutex);
        for (const auto& [id, handler] : watchers.handlers) handlers.push_back(handler);
    }
    for (const auto& handler : handlers) (*handler)();
}

}  // namespace zeduv_lib::notifications
