#include "toolgate/tool.hpp"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/async/oneshot.hpp"
#include "platform/json/json.hpp"
#include "toolgate/content.hpp"

namespace toolgate {

namespace asio = boost::asio;

std::string ToolError::display() const {
    struct Visit {
        std::string operator()(const Json& j) const {
            if (j.value.is_string()) return j.value.get<std::string>();
            return platform::json::dump(j.value);
        }
        std::string operator()(const InvalidArgs& e) const { return e.message; }
        std::string operator()(const Internal& e) const { return e.message; }
    };
    return std::visit(Visit{}, kind);
}

ToolSchemas untyped_schemas(const std::vector<std::string>& arg_names) {
    nlohmann::json properties = nlohmann::json::object();
    for (const auto& name : arg_names) properties[name] = nlohmann::json::object();
    return ToolSchemas{{{"properties", std::move(properties)}, {"type", "object"}}, std::nullopt, false};
}

const SchemasOrFailure& ToolDef::schemas() const {
    return cached_schemas->get([this]() -> SchemasOrFailure {
        if (std::holds_alternative<UntypedSchemas>(schema_source)) return untyped_schemas(arg_names);
        if (const auto* given = std::get_if<ExplicitSchemas>(&schema_source))
            return without_content_output(given->schemas);
        const auto& reflected = std::get<ReflectedSchemas>(schema_source);
        platform::json::TypeCollection types;
        const schema::Signature signature = reflected.build(types);
        auto built = schema::from_reflected(name, signature, types, arg_names);
        if (!built) return built.error();
        return without_content_output(std::move(*built));
    });
}

namespace {

ToolError internal(std::string message) { return ToolError{ToolError::Internal{std::move(message)}}; }

// What travels to the main thread. Shared by the copies of the posted function, so the sender
// goes away (and the waiter learns of it) when the last copy is dropped unrun.
struct Posted {
    platform::async::OneShotSender<ToolOutcome> sender;
    AppHandle app;
    ArgMap args;
    MainThreadBody body;
};

// Waits for the body's outcome or the end of `limit`, whichever comes first; the channel is
// looked at before the timer, so an outcome that is there wins.
asio::awaitable<ToolOutcome> wait_for_outcome(platform::async::OneShotReceiver<ToolOutcome> receiver,
                                              std::chrono::steady_clock::duration limit) {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, limit);
    auto [order, spawn_error, received, timer_error] =
        co_await asio::experimental::make_parallel_group(asio::co_spawn(executor, receiver.recv(), asio::deferred),
                                                         timer.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)order;
    (void)timer_error;
    if (!spawn_error && received) co_return std::move(*received);
    if (auto late = receiver.try_recv()) co_return std::move(*late);
    if (spawn_error || received.error() == platform::async::RecvError::SenderDropped)
        co_return std::unexpected(internal("the main thread dropped the call"));
    co_return std::unexpected(internal(fmt::format("timed out after {}s waiting for the main thread",
                                                   std::chrono::duration_cast<std::chrono::seconds>(limit).count())));
}

}  // namespace

asio::awaitable<ToolOutcome> run_on_main_thread(AppHandle app, ArgMap args, MainThreadBody body,
                                                std::chrono::steady_clock::duration limit) {
    auto [sender, receiver] = platform::async::oneshot<ToolOutcome>();
    auto posted = std::make_shared<Posted>(Posted{std::move(sender), app, std::move(args), std::move(body)});
    auto scheduled = app->run_on_main_thread([posted] {
        if (!posted->body) return;
        MainThreadBody run = std::exchange(posted->body, nullptr);
        // Nothing may leave through the main loop: a body that throws ends without an outcome.
        try {
            ToolOutcome outcome = run(std::move(posted->app), std::move(posted->args));
            posted->sender.send(std::move(outcome));
        } catch (...) {
        }
    });
    posted.reset();
    app.reset();
    if (!scheduled)
        co_return std::unexpected(
            internal(fmt::format("failed to schedule on the main thread: {}", scheduled.error())));

    // The wait runs on a strand of its own, so the race of the channel and the timer never
    // completes on one thread while it is still being set up on another.
    const auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await asio::co_spawn(strand, wait_for_outcome(std::move(receiver), limit), asio::use_awaitable);
}

}  // namespace toolgate
