#pragma once
// One call from a page to the core, its one answer, and the streaming channels that a page passes
// as command arguments. Nothing here touches GTK or WebKit; answers and channel messages may be
// given from any thread and are delivered on the main thread.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace platform::shell {

namespace detail {
struct PendingReply;
struct PageState;
struct ChannelState;
}  // namespace detail

// The answer end of a call. Answer exactly once; later answers are ignored. A responder dropped
// without an answer rejects the call, so a page never waits forever.
class Responder {
public:
    Responder() = default;
    explicit Responder(std::shared_ptr<detail::PendingReply> pending);
    Responder(Responder&&) noexcept = default;
    Responder& operator=(Responder&&) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    void resolve(nlohmann::json value);
    // Resolves with a value given as JSON text, members in the order the text has them.
    void resolve_text(std::string json_text);
    void reject(std::string message);
    // Resolves with the JSON text or rejects with the error text.
    void answer_text(std::expected<std::string, std::string> result);
    // Resolves with the value or rejects with the error text.
    void answer(std::expected<nlohmann::json, std::string> result);
    bool answered() const;

private:
    std::shared_ptr<detail::PendingReply> pending_;
};

struct Invoke {
    std::string command;
    // The arguments object as the page sent it (camelCase keys).
    nlohmann::json args;
    // Label of the window whose page made the call.
    std::string window;
    Responder responder;
    // The page that made the call; channels are bound to it.
    std::shared_ptr<detail::PageState> page;

    // The text "invalid args `<key>` for command `<command>`: <reason>".
    std::string invalid_args(std::string_view key, std::string_view reason) const;
    // Reads a required argument. Supported: std::string, bool, std::uint32_t, std::int32_t,
    // double, nlohmann::json.
    template <class T>
    std::expected<T, std::string> arg(std::string_view key) const;
};

// A page's streaming channel, passed as "__CHANNEL__:<id>". Messages arrive in the order they
// were sent. Cheap to copy; usable from any thread.
class Channel {
public:
    static constexpr std::string_view kPrefix = "__CHANNEL__:";

    // Reads a channel argument of the call.
    static std::expected<Channel, std::string> from_arg(const Invoke& call, std::string_view key);

    std::uint32_t id() const;
    // Queues a message for the page. False when the page has reloaded or gone (or a previous
    // message found the channel unknown to the page); then nothing is sent.
    bool send(nlohmann::json message) const;
    // The same with the message already written as JSON text (kept as it is, member order included).
    bool send_text(std::string json) const;
    bool is_open() const;

private:
    explicit Channel(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ChannelState> state_;
};

}  // namespace platform::shell
