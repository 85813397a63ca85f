// The card's window and events in the running program: the window "notification" is shown on
// the main thread without taking the keyboard focus, hidden there too, and the card's events go
// through the application's event bus (the question to the card's page only).
#include "notifications/presenter.hpp"

#include "platform/shell/app.hpp"
#include "platform/shell/on_main.hpp"
#include "windows/window_table.hpp"

namespace zeduv_lib::notifications {

namespace {

namespace asio = boost::asio;
using platform::shell::App;

const std::string kLabel(windows::label(windows::AppWindow::Notification));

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

private:
    App* app_;  // outlives every card: the run time ends before the application
};

}  // namespace

std::shared_ptr<CardSurface> app_card_surface(App& app) { return std::make_shared<AppCardSurface>(app); }

}  // namespace zeduv_lib::notifications
