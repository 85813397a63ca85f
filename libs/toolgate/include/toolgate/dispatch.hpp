// From a call's argument map to a typed tool function and back: reading each argument by name
// with its type's JSON reader, turning the function's result into the call's JSON value or
// failure, and defining a tool from the function itself (its argument types and result type give
// the schemas, its form says where it runs).
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "platform/json/json.hpp"
#include "toolgate/schema.hpp"
#include "toolgate/tool.hpp"

namespace toolgate {

// What a tool body reads its inputs from during one call.
struct CallContext {
    const AppHandle& app;
    const ArgMap& args;
    std::string_view tool;
};

namespace detail {
// The reader's message as the tools report it: a null that was found reads "null".
std::string argument_message(std::string message);
}  // namespace detail

// Reads argument `name` as a T. Present: T's reader on its value, a failure reading "invalid
// argument `{name}`: {reader's message}". Absent: T's reader on null, so an optional argument may
// be left out, and anything else fails with "missing required argument `{name}`".
template <class T>
std::expected<T, ToolError> extract(const CallContext& cx, std::string_view name) {
    const auto it = cx.args.find(std::string(name));
    if (it != cx.args.end()) {
        auto value = platform::json::from_value<T>(it->second);
        if (!value)
            return std::unexpected(ToolError{ToolError::InvalidArgs{
                fmt::format("invalid argument `{}`: {}", name, detail::argument_message(value.error().message()))}});
        return std::move(*value);
    }
    auto value = platform::json::from_value<T>(nlohmann::json(nullptr));
    if (!value)
        return std::unexpected(ToolError{ToolError::InvalidArgs{fmt::format("missing required argument `{}`", name)}});
    return std::move(*value);
}

// A function's success-or-failure as the call's outcome: the success written as a JSON value (null
// for a success without one), the failure as ToolError::Json holding the failure written as JSON
// (a text failure becomes a JSON string, displayed as the text itself). Records keep their
// declared member order.
template <class T, class E>
ToolOutcome into_value(std::expected<T, E> result) {
    if (!result) return std::unexpected(ToolError{ToolError::Json{platform::json::to_ordered_value(result.error())}});
    if constexpr (std::is_void_v<T>) return ToolValue(nullptr);
    else return platform::json::to_ordered_value(*result);
}

// A plain value as the call's outcome.
template <class T>
ToolOutcome into_value(T value) {
    return platform::json::to_ordered_value(value);
}

// What a client sees of a tool besides its schemas. An unset hint is not sent.
struct ToolInfo {
    std::string_view name;
    std::string_view title;
    std::string_view description;
    std::optional<bool> read_only_hint{};
    std::optional<bool> destructive_hint{};
    std::optional<bool> idempotent_hint{};
    std::optional<bool> open_world_hint{};
};

namespace detail {

template <class T>
struct Awaited {
    static constexpr bool awaitable = false;
    using type = T;
};
template <class T>
struct Awaited<boost::asio::awaitable<T>> {
    static constexpr bool awaitable = true;
    using type = T;
};

template <class... P>
struct FirstIsApp : std::false_type {};
template <class P0, class... P>
struct FirstIsApp<P0, P...> : std::is_same<std::remove_cvref_t<P0>, AppHandle> {};

template <class... P>
struct DropFirst {
    using type = std::tuple<>;
};
template <class P0, class... P>
struct DropFirst<P0, P...> {
    using type = std::tuple<std::remove_cvref_t<P>...>;
};

// A tool function's type, `R(AppHandle, A...)` or `R(A...)`: whether it takes the application
// handle, its argument types, its result (awaited first when it is a coroutine).
template <class Fn>
struct ToolFunction;
template <class R, class... P>
struct ToolFunction<R(P...)> {
    static constexpr bool takes_app = FirstIsApp<P...>::value;
    using Args = std::conditional_t<takes_app, typename DropFirst<P...>::type, std::tuple<std::remove_cvref_t<P>...>>;
    static constexpr std::size_t arity = std::tuple_size_v<Args>;
    // Coroutines run on the run time; plain functions on the main thread.
    static constexpr bool on_run_time = Awaited<R>::awaitable;
    using Result = typename Awaited<R>::type;
};

template <class Result, bool TakesApp, class Args>
struct Reflected;
template <class Result, bool TakesApp, class... A>
struct Reflected<Result, TakesApp, std::tuple<A...>> {
    static schema::Signature build(platform::json::TypeCollection& types) {
        if constexpr (TakesApp) return schema::signature<Result, schema::Skip, A...>(types);
        else return schema::signature<Result, A...>(types);
    }
};

// Reads the arguments in order; the first that fails ends the reading.
template <class Args, std::size_t... I>
std::expected<Args, ToolError> extract_all(const CallContext& cx, const std::vector<std::string>& names,
                                           std::index_sequence<I...>) {
    std::tuple<std::optional<std::tuple_element_t<I, Args>>...> read;
    std::optional<ToolError> failed;
    auto one = [&]<std::size_t K>() {
        if (failed) return;
        auto value = extract<std::tuple_element_t<K, Args>>(cx, names[K]);
        if (value) std::get<K>(read).emplace(std::move(*value));
        else failed = std::move(value.error());
    };
    (one.template operator()<I>(), ...);
    (void)one;
    if (failed) return std::unexpected(std::move(*failed));
    return Args{std::move(*std::get<I>(read))...};
}

template <auto Fn>
using FunctionOf = ToolFunction<std::remove_pointer_t<decltype(Fn)>>;

template <auto Fn>
auto invoke(AppHandle app, typename FunctionOf<Fn>::Args&& args) {
    if constexpr (FunctionOf<Fn>::takes_app)
        return std::apply([&](auto&&... a) { return Fn(std::move(app), std::move(a)...); }, std::move(args));
    else return std::apply([](auto&&... a) { return Fn(std::move(a)...); }, std::move(args));
}

template <auto Fn>
ToolOutcome run_body(AppHandle app, const ArgMap& map, std::string_view tool, const std::vector<std::string>& names) {
    using F = FunctionOf<Fn>;
    auto args = extract_all<typename F::Args>(CallContext{app, map, tool}, names, std::make_index_sequence<F::arity>{});
    if (!args) return std::unexpected(std::move(args.error()));
    return into_value(invoke<Fn>(std::move(app), std::move(*args)));
}

template <auto Fn>
boost::asio::awaitable<ToolOutcome> run_task(AppHandle app, ArgMap map, std::string tool,
                                             std::shared_ptr<const std::vector<std::string>> names) {
    using F = FunctionOf<Fn>;
    auto args =
        extract_all<typename F::Args>(CallContext{app, map, tool}, *names, std::make_index_sequence<F::arity>{});
    if (!args) co_return std::unexpected(std::move(args.error()));
    auto result = co_await invoke<Fn>(std::move(app), std::move(*args));
    co_return into_value(std::move(result));
}

}  // namespace detail

// A tool of the function type `Fn` (see detail::ToolFunction) without a handler: its texts and
// hints, its argument names (one per argument, the application handle having none) and its
// schemas from the reflected argument and result types.
template <class Fn, class... Names>
ToolDef describe(const ToolInfo& info, Names... arg_names) {
    using F = detail::ToolFunction<Fn>;
    static_assert(sizeof...(Names) == F::arity, "one name per argument of the tool function");
    ToolDef def;
    def.name = std::string(info.name);
    def.title = std::string(info.title);
    def.description = std::string(info.description);
    def.read_only_hint = info.read_only_hint;
    def.destructive_hint = info.destructive_hint;
    def.idempotent_hint = info.idempotent_hint;
    def.open_world_hint = info.open_world_hint;
    def.arg_names = {std::string(arg_names)...};
    def.schema_source = ReflectedSchemas{&detail::Reflected<typename F::Result, F::takes_app, typename F::Args>::build};
    return def;
}

// The tool of function `Fn`. Its handler reads the arguments in order, calls `Fn` and converts
// its result. A coroutine runs on the run time when the server awaits it; a plain function runs
// on the main thread through run_on_main_thread, arguments read there too.
template <auto Fn, class... Names>
ToolDef define(const ToolInfo& info, Names... arg_names) {
    using F = detail::FunctionOf<Fn>;
    ToolDef def = describe<std::remove_pointer_t<decltype(Fn)>>(info, arg_names...);
    auto names = std::make_shared<const std::vector<std::string>>(def.arg_names);
    if constexpr (F::on_run_time) {
        def.handler = [names, tool = def.name](AppHandle app, ArgMap args) {
            return detail::run_task<Fn>(std::move(app), std::move(args), tool, names);
        };
    } else {
        def.handler = [names, tool = def.name](AppHandle app, ArgMap args) {
            MainThreadBody body = [names, tool](AppHandle app, ArgMap args) {
                return detail::run_body<Fn>(std::move(app), args, tool, *names);
            };
            return run_on_main_thread(std::move(app), std::move(args), std::move(body));
        };
    }
    return def;
}

}  // namespace toolgate
