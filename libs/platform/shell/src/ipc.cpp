/*
 * Takes a page's call from reading its typed arguments to its one answer, and sends later messages
 * to the page over channels. Argument errors name the key and the command. A responder claims the
 * shared answered flag before it delivers an ok or err envelope, so competing answers give one
 * delivery. A channel is built from an argument of the call, numbers its messages as they are sent
 * and posts them to the main thread, where the page is reached.
 */
#include "platform/shell/ipc.hpp"

#include "ipc_state.hpp"
#include "platform/async/runtime.hpp"
#include "platform/log/log.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

namespace platform::shell {

Responder::Responder(std::shared_ptr<detail::PendingReply> pending) : pending_(std::move(pending)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
    // Without this test, assigning a responder to itself would reject its own call. Otherwise the
    // reply about to be replaced is rejected first, since this responder can no longer answer it
    // afterwards.
    if (this != &other) {
        if (pending_ && !pending_->answered) reject("command ended without an answer");
        pending_ = std::move(other.pending_);
    }
    return *this;
}

Responder::~Responder() {
    // A responder that was moved from holds no reply, so only the last holder reports a call left
    // unanswered.
    if (pending_ && !pending_->answered) {
        reject(fmt::format("command {} ended without an answer", pending_->command));
    }
}

bool Responder::answered() const { return !pending_ || pending_->answered; }

void Responder::resolve(nlohmann::json value) {
    // The exchange tests and claims in one atomic step: when two threads answer together, one sees
    // false and delivers, the other sees true and returns.
    if (!pending_ || pending_->answered.exchange(true)) return;
    nlohmann::json envelope = nlohmann::json::object();
    envelope["ok"] = std::move(value);
    pending_->deliver(envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The text is spliced in without parsing, so it must be one complete JSON value: 5 becomes
// {"ok":5}, while an empty text would leave an envelope that does not parse.
void Responder::resolve_text(std::string json_text) {
    if (!pending_ || pending_->answered.exchange(true)) return;
    pending_->deliver("{\"ok\":" + json_text + "}");
}

void Responder::answer_text(std::expected<std::string, std::string> result) {
    if (result) resolve_text(std::move(*result));
    else reject(std::move(result.error()));
}

void Responder::reject(std::string message) {
    if (!pending_ || pending_->answered.exchange(true)) return;
    nlohmann::json envelope = nlohmann::json::object();
    envelope["err"] = std::move(message);
    // Bytes that are not valid UTF-8 are replaced rather than making dump throw. The destructor
    // and the noexcept move assignment call this method, and an exception leaving either would end
    // the program.
    pending_->deliver(envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Responder::answer(std::expected<nlohmann::json, std::string> result) {
    if (result) resolve(std::move(*result));
    else reject(std::move(result.error()));
}

std::string Invoke::invalid_args(std::string_view key, std::string_view reason) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

namespace {

// How a JSON value is named in a type error ("string \"x\"", "integer `5`").
std::string describe(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
        case nlohmann::json::value_t::string: return fmt::format("string {}", v.dump());
        case nlohmann::json::value_t::array: return "sequence";
        default: return "map";
    }
}

template <class Int>
std::expected<Int, std::string> read_int(const nlohmann::json& v, std::string_view expected) {
    if (v.is_number_integer() || v.is_number_unsigned()) {
        // Each value is compared in its own signedness, so no conversion can wrap before the test.
        // For u32, 4294967295 fits, 4294967296 is above the maximum and -1 is below the minimum of
        // 0; the last two are reported as an invalid value, not an invalid type.
        bool fits = v.is_number_unsigned()
                        ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())
                        : v.get<std::int64_t>() >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
                              v.get<std::int64_t>() <= static_cast<std::int64_t>(std::numeric_limits<Int>::max());
        if (fits) return static_cast<Int>(v.is_number_unsigned() ? v.get<std::uint64_t>() : v.get<std::int64_t>());
        return std::unexpected(fmt::format("invalid value: {}, expected {}", describe(v), expected));
    }
    // Floating point values end here even when whole: 5.0 is not taken as 5.
    return std::unexpected(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

template <class T>
std::expected<T, std::string> convert(const nlohmann::json& v);

template <>
std::expected<std::string, std::string> convert(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    return std::unexpected(fmt::format("invalid type: {}, expected a string", describe(v)));
}
template <>
std::expected<bool, std::string> convert(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return std::unexpected(fmt::format("invalid type: {}, expected a boolean", describe(v)));
}
template <>
std::expected<std::uint32_t, std::string> convert(const nlohmann::json& v) {
    return read_int<std::uint32_t>(v, "u32");
}
template <>
std::expected<std::int32_t, std::string> convert(const nlohmann::json& v) {
    return read_int<std::int32_t>(v, "i32");
}
template <>
std::expected<double, std::string> convert(const nlohmann::json& v) {
    // Integers are accepted too and converted; beyond 2^53 they may be rounded.
    if (v.is_number()) return v.get<double>();
    return std::unexpected(fmt::format("invalid type: {}, expected f64", describe(v)));
}
template <>
std::expected<nlohmann::json, std::string> convert(const nlohmann::json& v) {
    return v;
}

}  // namespace

template <class T>
std::expected<T, std::string> Invoke::arg(std::string_view key) const {
    // Stays null when the key is absent and also when the arguments are not a JSON object, so both
    // give the missing key error. A key that holds null is found and left to the conversion, which
    // refuses it for a string but passes it on as raw JSON.
    const nlohmann::json* value = nullptr;
    if (args.is_object()) {
        if (auto it = args.find(key); it != args.end()) value = &*it;
    }
    if (!value)
        return std::unexpected(invalid_args(key, fmt::format("command {} missing required key {}", command, key)));
    auto converted = convert<T>(*value);
    if (!converted) return std::unexpected(invalid_args(key, converted.error()));
    return converted;
}

// The template's body is in this source file, so other files can link only against the types
// instantiated here. A new argument type needs both a convert specialization and a line in this
// list.
template std::expected<std::string, std::string> Invoke::arg<std::string>(std::string_view) const;
template std::expected<bool, std::string> Invoke::arg<bool>(std::string_view) const;
template std::expected<std::uint32_t, std::string> Invoke::arg<std::uint32_t>(std::string_view) const;
template std::expected<std::int32_t, std::string> Invoke::arg<std::int32_t>(std::string_view) const;
template std::expected<double, std::string> Invoke::arg<double>(std::string_view) const;
template std::expected<nlohmann::json, std::string> Invoke::arg<nlohmann::json>(std::string_view) const;

std::expected<Channel, std::string> Channel::from_arg(const Invoke& call, std::string_view key) {
    // Read as raw JSON so that a value of the wrong type gets the channel format error below
    // instead of a general type error.
    auto text = call.arg<nlohmann::json>(key);
    if (!text) return std::unexpected(text.error());
    auto bad = [&] {
        const std::string given = text->is_string() ? text->get<std::string>() : text->dump();
        return std::unexpected(call.invalid_args(
            key, fmt::format("invalid channel value `{}`, expected a string in the `{}ID` format", given, kPrefix)));
    };
    if (!text->is_string()) return bad();
    const std::string value = text->get<std::string>();
    if (!std::string_view(value).starts_with(kPrefix)) return bad();
    std::uint32_t id = 0;
    const char* first = value.data() + kPrefix.size();
    const char* last = value.data() + value.size();
    auto [end, ec] = std::from_chars(first, last, id);
    // Everything after the prefix must be one decimal u32. 7 is taken; 7x stops before the end,
    // 4294967296 is out of range, and a minus sign or nothing at all does not parse.
    if (ec != std::errc() || end != last || first == last) return bad();
    auto state = std::make_shared<detail::ChannelState>();
    // Ties the channel to the page that made the call; once that page is no longer alive, the
    // channel counts as closed.
    state->page = call.page;
    state->id = id;
    return Channel(std::move(state));
}

std::uint32_t Channel::id() const { return state_->id; }

bool Channel::is_open() const { return state_->open && state_->page && state_->page->alive; }

bool Channel::send(nlohmann::json message) const {
    return send_text(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// True means the message was queued, not that the page took it: the page may end, or refuse the
// channel, before the posted task is done.
bool Channel::send_text(std::string data) const {
    if (!is_open()) return false;
    // Numbered here and not in the posted task, so that the index records the order of sending
    // even if several threads post their tasks in another order. The first message is 0.
    const std::uint64_t index = state_->next_index++;
    async::post_to_main([state = state_, index, data = std::move(data)] {
        // Checked again because the page can end or the channel close between posting and running.
        // The page pointer needs no null test: is_open has already made it.
        if (!state->open || !state->page->alive) return;
        state->page->send_channel(state->id, index, data, [state](bool accepted) {
            // A page that does not know the channel has dropped it: close it for good.
            if (!accepted) state->open = false;
        });
    });
    return true;
}

}  // namespace platform::shell
