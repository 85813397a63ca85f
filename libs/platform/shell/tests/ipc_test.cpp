#include "platform/shell/ipc.hpp"

#include <gtest/gtest.h>

using namespace platform::shell;

namespace {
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

    const struct {
        nlohmann::json value;
        std::string given;
    } bad[] = {{"__CHANNEL__:", "__CHANNEL__:"}, {"__CHANNEL__:x1", "__CHANNEL__:x1"},
               {"channel:1", "channel:1"},       {7, "7"},
               {"__CHANNEL__:1 ", "__CHANNEL__:1 "}};
    for (const auto& b : bad) {
        auto c = call("scheduler_snapshot_subscribe", {{"onSnapshot", b.value}});
        EXPECT_EQ(Channel::from_arg(c, "onSnapshot").error(),
                  "invalid args `onSnapshot` for command `scheduler_snapshot_subscribe`: invalid channel value `" +
                      b.given + "`, expected a string in the `__CHANNEL__:ID` format");
    }
}

#include "platform/shell/app.hpp"

TEST(StateStore, FirstValueOfATypeWins) {
    App app({.identifier = "com.zeduv.statestoretest"});
    struct Counter {
        int value;
    };
    EXPECT_EQ(app.try_state<Counter>(), nullptr);
    EXPECT_TRUE(app.manage(Counter{1}));
    EXPECT_FALSE(app.manage(Counter{2}));
    ASSERT_NE(app.try_state<Counter>(), nullptr);
    EXPECT_EQ(app.try_state<Counter>()->value, 1);
    EXPECT_TRUE(app.manage(std::string("other type")));
    EXPECT_EQ(*app.try_state<std::string>(), "other type");
}
