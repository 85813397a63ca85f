#pragma once
// The command table: every command the pages may call, by name, with the function that serves
// it. Registering a command is one line, with a plain function or a member function of an object
// in the state store:
//
//   commands.on_main("close_prompt", args("window"), &close_prompt);
//   commands.as_task("updater_check", args(), &updater::Updater::check);
//
// A body's parameters are read from the call: `platform::shell::App&` is the application,
// `EventSink` lets a body that runs on a worker announce events and nothing more, `State<T>` is the
// object of type T in the state store (see state.hpp), `CallingWindow` is the label of the window
// whose page called (the web view the call arrived on, never a label the page sends), and every
// other parameter
// is an argument, read in order under the camelCase form of the names given to `args` with the
// typed JSON reader. A member function is called on the stored object of its class. Answers: null
// for `void`, the JSON form of a value, and for `std::expected<T, E>` the value or the error text
// as a bare string. A body may also be a coroutine (`asio::awaitable<R>`); only task commands may
// be coroutines.
//
// Main-thread commands run inside the call on the GTK loop; task commands start one task per
// call on the asynchronous run time and answer when it ends. Every call is answered once.

#include "ipc/channel.hpp"
#include "ipc/events.hpp"
#include "platform/async/runtime.hpp"
#include "platform/json/json.hpp"
#include "platform/json/reflect.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/ipc.hpp"
#include "state/state.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace zeduv_lib::ipc {

namespace asio = boost::asio;
using platform::shell::App;
using platform::shell::Invoke;

// A task command's body: runs on the run time and ends with a value or the error text the page
// receives.
template <class T>
using FallibleTask = asio::awaitable<std::expected<T, std::string>>;

// A command body's parameter that is the object of type T in the state store.
template <class T>
class State {
public:
    State() = default;
    explicit State(std::shared_ptr<T> object) : object_(std::move(object)) {}
    T& operator*() const { return *object_; }
    T* operator->() const { return object_.get(); }

private:
    std::shared_ptr<T> object_;
};

// A command body's parameter that is the label of the window whose page made the call.
struct CallingWindow {
    std::string label;
};

// "delay_seconds" → "delaySeconds".
std::string camel_case(std::string_view snake);

// The names of a command's arguments, snake_case, in parameter order.
struct ArgNames {
    std::vector<std::string> names;
};
template <class... S>
ArgNames args(S... names) {
    return ArgNames{{std::string(names)...}};
}

// How an argument travels when its C++ type has no JSON form of its own: read as `Wire`, then
// converted. A duration travels as whole milliseconds.
template <class T>
struct ArgForm {
    using Wire = T;
    static T from(Wire&& wire) { return std::move(wire); }
};
template <>
struct ArgForm<std::chrono::milliseconds> {
    using Wire = std::uint32_t;
    static std::chrono::milliseconds from(Wire wire) { return std::chrono::milliseconds(wire); }
};

// The typed signature of one command, for the pages' bindings.
struct Signature {
    std::string name;
    bool is_async = false;
    std::string doc;
    // Argument names (snake_case) and their types, in parameter order.
    std::vector<std::pair<std::string, platform::json::DataType>> args;
    // Absent for a command that answers nothing. For a body that can fail: the success type.
    std::optional<platform::json::DataType> result;
    bool can_fail = false;
};

namespace detail {

template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};
template <class T>
struct is_awaitable : std::false_type {};
template <class T>
struct is_awaitable<asio::awaitable<T>> : std::true_type {};
// What a body's result is once awaited: T for `awaitable<T>`, else the result itself.
template <class T>
struct awaited {
    using type = T;
};
template <class T>
struct awaited<asio::awaitable<T>> {
    using type = T;
};
template <class T>
struct is_state : std::false_type {};
template <class T>
struct is_state<State<T>> : std::true_type {
    using object = T;
};

template <class P>
struct ParamKind {
    using D = std::remove_cvref_t<P>;
    static constexpr bool app = std::is_same_v<D, App>;
    static constexpr bool sink = std::is_same_v<D, EventSink>;
    static constexpr bool state = is_state<D>::value;
    static constexpr bool window = std::is_same_v<D, CallingWindow>;
    static constexpr bool arg = !app && !sink && !state && !window;
    static_assert(!arg || !std::is_lvalue_reference_v<P> || std::is_const_v<std::remove_reference_t<P>>,
                  "an argument is taken by value or const reference; an object of the state store as State<T>");
    // What the adapter holds until the body runs.
    using Held = std::conditional_t<arg || sink, std::optional<D>, std::conditional_t<app, App*, D>>;
};

template <class E>
std::string error_text(const E& e) {
    if constexpr (std::is_convertible_v<const E&, std::string>) return std::string(e);
    else if constexpr (requires { e.message(); }) return std::string(e.message());
    else return fmt::format("{}", e);
}

// A value's compact JSON text: records keep the order of their members.
template <class T>
std::string to_json_text(const T& value) {
    return platform::json::to_text(value);
}

// The answer of a body's result, as JSON text or the error text.
template <class R>
std::expected<std::string, std::string> answer_of(R&& result) {
    using D = std::remove_cvref_t<R>;
    if constexpr (is_expected<D>::value) {
        if (!result) return std::unexpected(error_text(result.error()));
        if constexpr (std::is_void_v<typename D::value_type>) return std::string("null");
        else return to_json_text(*result);
    } else {
        return to_json_text(result);
    }
}

// Reads one argument of the call: the reason is the text after "invalid args `k` for command `c`: ".
template <class T>
std::expected<T, std::string> read_arg(const Invoke& call, const std::string& key) {
    if constexpr (is_channel<T>::value) {
        auto channel = platform::shell::Channel::from_arg(call, key);
        if (!channel) return std::unexpected(channel.error());
        return T{std::move(*channel)};
    } else {
        // Arguments that are not an object (an array, a number) hold no key.
        const bool object = call.args.is_object();
        auto it = object ? call.args.find(key) : call.args.end();
        if (!object || it == call.args.end()) {
            return std::unexpected(
                call.invalid_args(key, fmt::format("command {} missing required key {}", call.command, key)));
        }
        auto value = platform::json::from_value<typename ArgForm<T>::Wire>(*it);
        if (!value) return std::unexpected(call.invalid_args(key, value.error().message()));
        return ArgForm<T>::from(std::move(*value));
    }
}

std::string missing_state_text(std::string_view command, const char* mangled_type);

// The parameters of a body read from a call, or the error text that answers it.
template <class... P>
struct Params {
    std::tuple<typename ParamKind<P>::Held...> held;

    // Position of each parameter among the arguments (only meaningful for arguments).
    static constexpr std::array<std::size_t, sizeof...(P) + 1> arg_index = [] {
        std::array<std::size_t, sizeof...(P) + 1> out{};
        std::size_t n = 0, i = 0;
        ((out[i++] = n, n += ParamKind<P>::arg ? 1 : 0), ...);
        out[sizeof...(P)] = n;
        return out;
    }();
    static constexpr std::size_t arg_count = arg_index[sizeof...(P)];

    static std::expected<Params, std::string> read(App& app, const Invoke& call, const std::vector<std::string>& keys) {
        return read_from<0>(app, call, keys, Params{});
    }

    template <std::size_t I>
    static std::expected<Params, std::string> read_from(App& app, const Invoke& call,
                                                        const std::vector<std::string>& keys, Params out) {
        if constexpr (I == sizeof...(P)) {
            return out;
        } else {
            using Param = std::tuple_element_t<I, std::tuple<P...>>;
            using K = ParamKind<Param>;
            if constexpr (K::app) {
                std::get<I>(out.held) = &app;
            } else if constexpr (K::sink) {
                std::get<I>(out.held).emplace(app);
            } else if constexpr (K::window) {
                std::get<I>(out.held) = CallingWindow{call.window};
            } else if constexpr (K::state) {
                using T = typename is_state<typename K::D>::object;
                auto object = try_stored<T>(app);
                if (!object) return std::unexpected(missing_state_text(call.command, typeid(T).name()));
                std::get<I>(out.held) = State<T>(std::move(object));
            } else {
                auto value = read_arg<typename K::D>(call, keys[arg_index[I]]);
                if (!value) return std::unexpected(std::move(value.error()));
                std::get<I>(out.held) = std::move(*value);
            }
            return read_from<I + 1>(app, call, keys, std::move(out));
        }
    }

    template <class F>
    decltype(auto) call(F& fn) {
        return std::apply([&](auto&... h) -> decltype(auto) { return fn(unwrap<P>(h)...); }, held);
    }

    template <class Param, class H>
    static decltype(auto) unwrap(H& h) {
        using K = ParamKind<Param>;
        if constexpr (K::arg) return static_cast<Param>(std::move(*h));
        else if constexpr (K::app || K::sink) return static_cast<Param>(*h);
        else return static_cast<Param>(h);
    }
};

// A main-thread command's answer: reads the parameters and runs the body inside the call. `fn`
// is called with parameters P... and gives R.
template <class R, class... P, class F>
std::expected<std::string, std::string> answer_main(F& fn, const std::vector<std::string>& keys, App& app,
                                                    const Invoke& call) {
    auto params = Params<P...>::read(app, call, keys);
    if (!params) return std::unexpected(std::move(params.error()));
    try {
        if constexpr (std::is_void_v<R>) {
            params->call(fn);
            return std::string("null");
        } else {
            return answer_of(params->call(fn));
        }
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// The same for a plain function, as tests call it.
template <class R, class... P>
std::expected<std::string, std::string> run_main(R (*fn)(P...), const std::vector<std::string>& keys, App& app,
                                                 const Invoke& call) {
    return answer_main<R, P...>(fn, keys, app, call);
}

// A task command's coroutine: reads the arguments, runs the body, answers. Parameters only (no
// lambda captures), so that the frame owns everything it uses.
template <class R, class... P, class F>
asio::awaitable<void> run_task(F fn, std::shared_ptr<const std::vector<std::string>> keys, App* app, Invoke call) {
    auto params = Params<P...>::read(*app, call, *keys);
    if (!params) {
        call.responder.reject(std::move(params.error()));
        co_return;
    }
    try {
        if constexpr (is_awaitable<R>::value) {
            using V = typename awaited<R>::type;
            auto pending = params->call(fn);
            if constexpr (std::is_void_v<V>) {
                co_await std::move(pending);
                call.responder.resolve(nullptr);
            } else {
                V result = co_await std::move(pending);
                call.responder.answer_text(answer_of(std::move(result)));
            }
        } else if constexpr (std::is_void_v<R>) {
            params->call(fn);
            call.responder.resolve(nullptr);
        } else {
            call.responder.answer_text(answer_of(params->call(fn)));
        }
    } catch (const std::exception& e) {
        call.responder.reject(e.what());
    }
}

// A member function called on the stored object of its class, as a callable whose first
// parameter is that object.
template <class C, class M>
struct OnStored {
    M member;
    template <class... A>
    decltype(auto) operator()(State<C> self, A&&... a) const {
        return ((*self).*member)(std::forward<A>(a)...);
    }
};

}  // namespace detail

class CommandTable {
public:
    using Handler = std::function<void(App&, Invoke&)>;

    // The run time on which task commands run; set before the first call arrives.
    void set_runtime(platform::async::Runtime* runtime) { runtime_ = runtime; }

    // A command that runs on the main thread inside the call.
    template <class R, class... P>
    CommandTable& on_main(std::string name, ArgNames names, R (*fn)(P...), std::string doc = {}) {
        return add_main<R, P...>(std::move(name), std::move(names), fn, std::move(doc));
    }
    template <class R, class C, class... P>
    CommandTable& on_main(std::string name, ArgNames names, R (C::*fn)(P...), std::string doc = {}) {
        return add_main<R, State<C>, P...>(std::move(name), std::move(names), detail::OnStored<C, decltype(fn)>{fn},
                                           std::move(doc));
    }
    template <class R, class C, class... P>
    CommandTable& on_main(std::string name, ArgNames names, R (C::*fn)(P...) const, std::string doc = {}) {
        return add_main<R, State<C>, P...>(std::move(name), std::move(names), detail::OnStored<C, decltype(fn)>{fn},
                                           std::move(doc));
    }

    // A command that runs as a task on the asynchronous run time; the call is answered when it ends.
    template <class R, class... P>
    CommandTable& as_task(std::string name, ArgNames names, R (*fn)(P...), std::string doc = {}) {
        return add_task<R, P...>(std::move(name), std::move(names), fn, std::move(doc));
    }
    template <class R, class C, class... P>
    CommandTable& as_task(std::string name, ArgNames names, R (C::*fn)(P...), std::string doc = {}) {
        return add_task<R, State<C>, P...>(std::move(name), std::move(names), detail::OnStored<C, decltype(fn)>{fn},
                                           std::move(doc));
    }
    template <class R, class C, class... P>
    CommandTable& as_task(std::string name, ArgNames names, R (C::*fn)(P...) const, std::string doc = {}) {
        return add_task<R, State<C>, P...>(std::move(name), std::move(names), detail::OnStored<C, decltype(fn)>{fn},
                                           std::move(doc));
    }

    // Serves a call. False when its name is not in the table (matched exactly, case included).
    bool handle(App& app, Invoke& call) const;

    bool contains(std::string_view name) const { return handlers_.find(name) != handlers_.end(); }
    const std::vector<Signature>& signatures() const { return signatures_; }
    const platform::json::TypeCollection& types() const { return types_; }
    platform::json::TypeCollection& types() { return types_; }

    // Key of the generic type that stands for a channel argument in the signatures.
    static constexpr std::string_view kChannelKey = "zeduv_lib::ipc::Channel";

private:
    template <class R, class... P, class F>
    CommandTable& add_main(std::string name, ArgNames names, F fn, std::string doc) {
        static_assert(!detail::is_awaitable<R>::value, "a main-thread command cannot wait; register it as a task");
        auto keys = checked_keys<P...>(name, names);
        add_signature<R, P...>(name, false, std::move(doc), names);
        add(std::move(name), [fn, keys = std::move(keys)](App& app, Invoke& call) mutable {
            call.responder.answer_text(detail::answer_main<R, P...>(fn, keys, app, call));
        });
        return *this;
    }

    template <class R, class... P, class F>
    CommandTable& add_task(std::string name, ArgNames names, F fn, std::string doc) {
        auto keys = std::make_shared<const std::vector<std::string>>(checked_keys<P...>(name, names));
        add_signature<typename detail::awaited<R>::type, P...>(name, true, std::move(doc), names);
        add(std::move(name), [this, fn, keys](App& app, Invoke& call) {
            if (!runtime_) return call.responder.reject("the asynchronous run time is not running");
            runtime_->spawn(detail::run_task<R, P...>(fn, keys, &app, std::move(call)), "command");
        });
        return *this;
    }

    template <class... P>
    static std::vector<std::string> checked_keys(const std::string& name, const ArgNames& names) {
        constexpr std::size_t count = detail::Params<P...>::arg_count;
        if (names.names.size() != count) {
            throw std::logic_error(
                fmt::format("command {} names {} arguments but its body takes {}", name, names.names.size(), count));
        }
        std::vector<std::string> keys;
        for (const auto& n : names.names) keys.push_back(camel_case(n));
        return keys;
    }

    template <class R, class... P>
    void add_signature(const std::string& name, bool is_async, std::string doc, const ArgNames& names) {
        Signature s{.name = name, .is_async = is_async, .doc = std::move(doc)};
        std::size_t i = 0;
        auto add_arg = [&]<class Param>() {
            using K = detail::ParamKind<Param>;
            if constexpr (K::arg) {
                using D = typename K::D;
                if constexpr (is_channel<D>::value) {
                    s.args.emplace_back(names.names[i++], channel_type<typename is_channel<D>::message>());
                } else {
                    s.args.emplace_back(names.names[i++], platform::json::reflect<typename ArgForm<D>::Wire>(types_));
                }
            }
        };
        (add_arg.template operator()<P>(), ...);
        (void)add_arg;
        if constexpr (detail::is_expected<R>::value) {
            s.can_fail = true;
            if constexpr (!std::is_void_v<typename R::value_type>) {
                s.result = platform::json::reflect<typename R::value_type>(types_);
            }
        } else if constexpr (!std::is_void_v<R>) {
            s.result = platform::json::reflect<R>(types_);
        }
        signatures_.push_back(std::move(s));
    }

    template <class T>
    platform::json::DataType channel_type() {
        platform::json::DataType d = platform::json::DataType::reference(std::string(kChannelKey));
        d.ref = platform::json::DataType::Ref::Plain;
        d.generics.emplace_back("T", platform::json::reflect<T>(types_));
        return d;
    }

    void add(std::string name, Handler handler);

    platform::async::Runtime* runtime_ = nullptr;
    std::map<std::string, Handler, std::less<>> handlers_;
    std::vector<Signature> signatures_;
    platform::json::TypeCollection types_;
};

}  // namespace zeduv_lib::ipc
