/*
 * Exercises how a call from a page is decoded and answered, and the App's store of one value per
 * type. Calls are built by hand, and recording subclasses take the place of the page and its
 * reply, so whatever would reach the page ends up in a vector. The responder and channel tests
 * create no App, which lets them check the recorded messages right after each send. The last test
 * builds an App, because the state store belongs to it.
 */
#include "platform/shell/ipc.hpp"

#include "ipc_state.hpp"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace platform::shell;

namespace {
// Leaves `page` unset, so a channel read from such a call cannot send until the test assigns one.
Invoke call(std::string command, nlohmann::json args) {
    Invoke c;
    c.command = std::move(command);
    c.args = std::move(args);
    c.window = "settings";
    return c;
}
}  // namespace

TEST(InvokeArgs, ReadsCamelCaseKeysWithTheCommandTexts) {
    auto c = call("snooze_prompt", {{"delaySeconds", 300}, {"name", "x"}, {"flag", true}});
    EXPECT_EQ(c.arg<std::uint32_t>("delaySeconds").value(), 300u);
    EXPECT_EQ(c.arg<std::string>("name").value(), "x");
    EXPECT_EQ(c.arg<bool>("flag").value(), true);

    // -1 and 4294967296 (2^32) lie just outside 0 to 4294967295: they are integers, so the error
    // is "invalid value". A string or 1.5 is "invalid type" even when the text reads as a number.
    // An array has no keys, so it fails as a missing key, and so does the snake_case spelling.
    const struct {
        nlohmann::json args;
        std::string error;
    } cases[] = {
        {nlohmann::json::object(),
         "invalid args `delaySeconds` for command `snooze_prompt`: command snooze_prompt missing required key "
         "delaySeconds"},
        {{{"delay_seconds", 1}},
         "invalid args `delaySeconds` for command `snooze_prompt`: command snooze_prompt missing required key "
         "delaySeconds"},
        {{{"delaySeconds", -1}},
         "invalid args `delaySeconds` for command `snooze_prompt`: invalid value: integer `-1`, expected u32"},
        {{{"delaySeconds", 4294967296}},
         "invalid args `delaySeconds` for command `snooze_prompt`: invalid value: integer `4294967296`, expected u32"},
        {{{"delaySeconds", "300"}},
         "invalid args `delaySeconds` for command `snooze_prompt`: invalid type: string \"300\", expected u32"},
        {{{"delaySeconds", 1.5}},
         "invalid args `delaySeconds` for command `snooze_prompt`: invalid type: floating point `1.5`, expected u32"},
        {nlohmann::json::array({1}),
         "invalid args `delaySeconds` for command `snooze_prompt`: command snooze_prompt missing required key "
         "delaySeconds"},
    };
    for (const auto& k : cases) {
        auto c2 = call("snooze_prompt", k.args);
        EXPECT_EQ(c2.arg<std::uint32_t>("delaySeconds").error(), k.error) << k.args.dump();
    }
    // 2147483648 is 2^31, one past the largest i32. It would fit a u32, so the range checked
    // follows the type asked for.
    auto i = call("playlist_delete", {{"id", 2147483648}});
    EXPECT_EQ(i.arg<std::int32_t>("id").error(),
              "invalid args `id` for command `playlist_delete`: invalid value: integer `2147483648`, expected i32");
}

TEST(ChannelArg, ParsesTheChannelFormAndRefusesOthers) {
    auto ok = call("scheduler_snapshot_subscribe", {{"onSnapshot", "__CHANNEL__:42"}});
    auto channel = Channel::from_arg(ok, "onSnapshot");
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->id(), 42u);
    // Not bound to a live page: nothing can be sent.
    EXPECT_FALSE(channel->send(1));

    // Everything after the prefix must be digits: an empty id, a letter or a trailing space is
    // refused. A value that is not a string appears in the error as its JSON text, here 7.
    const struct {
        nlohmann::json value;
        std::string given;
    } bad[] = {{"__CHANNEL__:", "__CHANNEL__:"},
               {"__CHANNEL__:x1", "__CHANNEL__:x1"},
               {"channel:1", "channel:1"},
               {7, "7"},
               {"__CHANNEL__:1 ", "__CHANNEL__:1 "}};
    for (const auto& b : bad) {
        auto c = call("scheduler_snapshot_subscribe", {{"onSnapshot", b.value}});
        EXPECT_EQ(Channel::from_arg(c, "onSnapshot").error(),
                  "invalid args `onSnapshot` for command `scheduler_snapshot_subscribe`: invalid channel value `" +
                      b.given + "`, expected a string in the `__CHANNEL__:ID` format");
    }
}

namespace {
// A reply and a page that record what reaches them; with no application running, work for the
// main thread runs at once.
struct RecordedReply final : detail::PendingReply {
    // Gets one entry per delivery, so a second answer to the same call would show as an extra
    // element.
    std::vector<std::string> envelopes;
    void deliver(std::string envelope) override { envelopes.push_back(std::move(envelope)); }
};
struct RecordedPage final : detail::PageState {
    std::vector<std::tuple<std::uint32_t, std::uint64_t, std::string>> messages;
    // The verdict handed to `done`; false plays a page that no longer knows the channel.
    bool accepts = true;
    void send_channel(std::uint32_t id, std::uint64_t index, const std::string& data,
                      std::function<void(bool)> done) override {
        // Recorded before the verdict and whatever it is, so a refused message still counts.
        // `done` runs inside this call, so the channel has the verdict by the time its send
        // returns.
        messages.emplace_back(id, index, data);
        done(accepts);
    }
};
}  // namespace

TEST(Responder, AnswersOnceAndADroppedCallIsRejected) {
    const struct {
        void (*answer)(Responder&);
        std::string envelope;
    } cases[] = {
        {[](Responder& r) {
             // The json object keeps its keys sorted, so b, a goes out as a, b. The `resolve_text`
             // case below passes ready text through with its order untouched.
             r.resolve({{"b", 1}, {"a", 2}});
         },
         R"({"ok":{"a":2,"b":1}})"},
        {[](Responder& r) { r.resolve_text(R"({"b":1,"a":2})"); }, R"({"ok":{"b":1,"a":2}})"},
        {[](Responder& r) { r.reject("no such reminder"); }, R"({"err":"no such reminder"})"},
        {[](Responder& r) { r.answer(std::unexpected(std::string("busy"))); }, R"({"err":"busy"})"},
        {[](Responder& r) { r.answer_text(std::string("null")); }, R"({"ok":null})"},
    };
    for (const auto& c : cases) {
        auto reply = std::make_shared<RecordedReply>();
        Responder responder(reply);
        c.answer(responder);
        EXPECT_TRUE(responder.answered());
        // A later answer must change nothing: the envelope list still holds just the first one.
        responder.reject("too late");
        EXPECT_EQ(reply->envelopes, std::vector<std::string>{c.envelope});
    }

    // The responder is destroyed without an answer at the end of its block. The command name is
    // set beforehand because the rejection text quotes it.
    auto dropped = std::make_shared<RecordedReply>();
    dropped->command = "snooze_prompt";
    { Responder responder(dropped); }
    EXPECT_EQ(dropped->envelopes,
              std::vector<std::string>{R"({"err":"command snooze_prompt ended without an answer"})"});
}

TEST(Channel, SendsInOrderUntilThePageDropsItOrGoes) {
    auto page = std::make_shared<RecordedPage>();
    auto c = call("scheduler_snapshot_subscribe", {{"onSnapshot", "__CHANNEL__:7"}});
    c.page = page;
    auto channel = Channel::from_arg(c, "onSnapshot");
    ASSERT_TRUE(channel.has_value());
    // The index counts messages from 0 within the channel, so these two arrive as (7, 0) and (7,
    // 1).
    EXPECT_TRUE(channel->send({{"n", 1}}));
    EXPECT_TRUE(channel->send_text(R"({"z":0,"a":1})"));
    using Message = std::tuple<std::uint32_t, std::uint64_t, std::string>;
    EXPECT_EQ(page->messages, (std::vector<Message>{{7, 0, R"({"n":1})"}, {7, 1, R"({"z":0,"a":1})"}}));

    // A page that no longer knows the channel closes it for good.
    page->accepts = false;
    // Still true: the message was handed to the page, and the refusal only comes back through
    // `done`. That closes the channel, so the next send fails without reaching the page and the
    // count stays at 3.
    EXPECT_TRUE(channel->send(2));
    EXPECT_FALSE(channel->is_open());
    EXPECT_FALSE(channel->send(3));
    EXPECT_EQ(page->messages.size(), 3u);

    // A page that has gone takes nothing.
    auto other = Channel::from_arg(c, "onSnapshot");
    // Accepting again leaves `alive` as the only reason for the refusal. The channel is a fresh
    // one, since the first is already closed.
    page->accepts = true;
    page->alive = false;
    EXPECT_FALSE(other->send(4));
    EXPECT_EQ(page->messages.size(), 3u);
}

#include "platform/shell/app.hpp"

TEST(StateStore, FirstValueOfATypeWins) {
    App app({.identifier = "com.zeduv.statestoretest"});
    struct Counter {
        int value;
    };
    EXPECT_EQ(app.try_state<Counter>(), nullptr);
    EXPECT_TRUE(app.manage(Counter{1}));
    // The refused value is discarded and the stored one keeps its 1. A value of another type, like
    // the string below, has its own place and is still accepted.
    EXPECT_FALSE(app.manage(Counter{2}));
    ASSERT_NE(app.try_state<Counter>(), nullptr);
    EXPECT_EQ(app.try_state<Counter>()->value, 1);
    EXPECT_TRUE(app.manage(std::string("other type")));
    EXPECT_EQ(*app.try_state<std::string>(), "other type");
}
