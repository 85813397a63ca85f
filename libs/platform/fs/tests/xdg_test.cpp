/*
 * Feeds the lookups a made-up environment from a map, so the results don't depend on the variables
 * of the machine and the process's environment is never changed.
 */
#include "platform/fs/xdg.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {
platform::fs::Environment env_of(std::map<std::string, std::string> vars) {
    // The function owns its map, so it stays valid after `env_of` returns. A missing name gives
    // nullopt, while an empty value stays an empty string.
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
}
}  // namespace

TEST(XdgHomes, AnAbsoluteVariableWinsElseTheFolderUnderHome) {
    const struct {
        std::map<std::string, std::string> vars;
        std::optional<std::string> data, config;
    } cases[] = {
        {{{"HOME", "/home/u"}}, "/home/u/.local/share", "/home/u/.config"},
        {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}}, "/d", "/c"},
        {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel/d"}, {"XDG_CONFIG_HOME", ""}},
         "/home/u/.local/share",
         "/home/u/.config"},
        {{{"XDG_DATA_HOME", "/d"}}, "/d", std::nullopt},
        {{{"HOME", ""}}, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto env = env_of(c.vars);
        const auto data = platform::fs::data_home(env);
        const auto config = platform::fs::config_home(env);
        // Paths are turned into optional strings so that "no folder" can be compared like any
        // other result. With only XDG_DATA_HOME set, data is "/d" and config is nothing.
        EXPECT_EQ(data ? std::optional(data->string()) : std::nullopt, c.data);
        EXPECT_EQ(config ? std::optional(config->string()) : std::nullopt, c.config);
    }
    EXPECT_EQ(platform::fs::app_data_dir("com.zeduv.app", env_of({{"HOME", "/h"}})),
              std::filesystem::path("/h/.local/share/com.zeduv.app"));
}
