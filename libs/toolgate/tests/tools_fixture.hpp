// Tools for the bridge's tests, each shaped like one kind of the program's tools.
#pragma once

#include <atomic>

#include "toolgate/tool.hpp"

namespace toolgate_test {

// Counts runs of the schema builder of "broken". Nothing here sets it back to zero, so a test has
// to compare values from before and after. Being inline, it is one counter for the whole test
// program.
inline std::atomic<int> g_broken_builds{0};

// The output schema names only "a", an integer, although get_settings also answers with "b".
inline toolgate::ToolSchemas object_output() {
    return {{{"properties", {{"verbose", {{"type", "boolean"}}}}}, {"type", "object"}},
            nlohmann::json{{"properties", {{"a", {{"type", "integer"}}}}}, {"type", "object"}},
            false};
}

// Makes a new list on each call. The handlers capture nothing, so g_broken_builds is the only
// state that the lists share.
inline std::vector<toolgate::ToolDef> sample_tools() {
    using namespace toolgate;
    std::vector<ToolDef> tools;
    tools.push_back(ToolDef{.name = "get_settings",
                            .title = "Get settings",
                            .description = "Reads the settings.",
                            .read_only_hint = true,
                            .schema_source = ExplicitSchemas{object_output()},
                            .handler = [](AppHandle, ArgMap) -> boost::asio::awaitable<ToolOutcome> {
                                // nlohmann::json keeps object keys sorted, so this is written out
                                // as {"a":2,"b":1} despite the order here.
                                co_return nlohmann::json{{"b", 1}, {"a", 2}};
                            }});
    // Has neither title nor description, and sets read_only_hint to false where the tools below
    // leave it at its default.
    tools.push_back(ToolDef{
        .name = "list_things",
        .read_only_hint = false,
        .schema_source =
            ExplicitSchemas{{{{"type", "object"}, {"properties", nlohmann::json::object()}},
                             nlohmann::json{{"properties", {{"result", {{"type", "array"}}}}}, {"type", "object"}},
                             true}},
        .handler = [](AppHandle, ArgMap) -> boost::asio::awaitable<ToolOutcome> {
            // A bare array, while the output schema describes an object with an array under
            // "result". This is the one tool here whose last schema flag is true.
            co_return nlohmann::json::array({1, 2});
        }});
    tools.push_back(ToolDef{.name = "echo",
                            .arg_names = {"x"},
                            .schema_source = ExplicitSchemas{{{{"type", "object"}}, std::nullopt, false}},
                            .handler = [](AppHandle, ArgMap args) -> boost::asio::awaitable<ToolOutcome> {
                                // Parentheses matter: with braces, nlohmann::json can wrap the
                                // value in a one-element array.
                                co_return nlohmann::json(args);
                            }});
    tools.push_back(ToolDef{.name = "fails",
                            .schema_source = ExplicitSchemas{{{{"type", "object"}}, std::nullopt, false}},
                            .handler = [](AppHandle, ArgMap) -> boost::asio::awaitable<ToolOutcome> {
                                // The failure travels as a value in the outcome, not as an
                                // exception, and its JSON is a plain string.
                                co_return std::unexpected(ToolError{ToolError::Json{"Entity with id 3 not found"}});
                            }});
    tools.push_back(ToolDef{.name = "broken",
                            .schema_source = ReflectedSchemas{[](platform::json::TypeCollection&) {
                                // Counted on entry, so a build counts whatever becomes of the
                                // signature it returns.
                                ++g_broken_builds;
                                schema::Signature s;
                                s.result = platform::json::DataType::unit();
                                // One parameter, while this tool leaves arg_names out, so there is
                                // no name to go with it.
                                s.params.push_back(platform::json::DataType::unit());
                                return s;
                            }},
                            .handler = [](AppHandle, ArgMap) -> boost::asio::awaitable<ToolOutcome> {
                                co_return nlohmann::json(nullptr);
                            }});
    return tools;
}

}  // namespace toolgate_test
