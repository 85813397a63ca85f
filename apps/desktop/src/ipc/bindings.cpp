#include "ipc/bindings.hpp"

#include "platform/shell/page_interface.hpp"

#include <fmt/format.h>

#include <cctype>
#include <span>

namespace zeduv_lib::ipc {

namespace {
namespace pj = platform::json;

constexpr std::string_view kModule = "zeduv_lib::ipc::bindings";

pj::DataType object(std::vector<pj::NamedField> fields) {
    pj::DataType d;
    d.kind = pj::DataType::Kind::Struct;
    d.fields.form = pj::Fields::Form::Named;
    d.fields.named = std::move(fields);
    return d;
}

pj::NamedField member(std::string name, pj::DataType type, std::string doc = {}) {
    pj::FieldDef f;
    f.type = pj::Box<pj::DataType>(std::move(type));
    f.doc = std::move(doc);
    return pj::NamedField{std::move(name), std::move(f)};
}

// "close_prompt" → "closePrompt"; "reminder-closed" → "ReminderClosed".
std::string pascal_of_kebab(std::string_view kebab) {
    std::string out;
    bool upper = true;
    for (char c : kebab) {
        if (c == '-') {
            upper = true;
            continue;
        }
        out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
        upper = false;
    }
    return out;
}

constexpr std::string_view kPluginPrefix = "plugin:";

// One command's function: a top-level function, or a member of a plugin's object (`indent` set).
std::string function(const Signature& s, const std::string& name, std::string_view indent) {
    std::string params, object_args;
    for (const auto& [arg, type] : s.args) {
        const std::string key = camel_case(arg);
        params += fmt::format("{}{}: Commands['{}']['args']['{}']", params.empty() ? "" : ", ", key, s.name, key);
        object_args += fmt::format("{}{}", object_args.empty() ? "" : ", ", key);
    }
    const std::string doc =
        fmt::format("/** `{}`, {}{}. */", s.name, s.is_async ? "runs as a task" : "runs on the main thread",
                    s.can_fail ? "; rejects with the error text" : "");
    const std::string call =
        fmt::format("invoke('{}', {{{}}})", s.name, object_args.empty() ? "" : " " + object_args + " ");
    if (indent.empty())
        return fmt::format("\n{}\nexport function {}({}): Promise<Commands['{}']['result']> {{\n  return {};\n}}\n",
                           doc, name, params, s.name, call);
    return fmt::format("{0}{1}\n{0}{2}: ({3}): Promise<Commands['{4}']['result']> => {5},\n", indent, doc, name, params,
                       s.name, call);
}

std::string_view typescript_of(platform::shell::PageValue value) {
    using enum platform::shell::PageValue;
    switch (value) {
        case Null: return "null";
        case Boolean: return "boolean";
        case Number: return "number";
        case String: return "string";
    }
    return "unknown";
}

std::string interface(std::string_view doc, std::string_view name,
                      std::span<const platform::shell::BridgeMember> members) {
    std::string out = fmt::format("/** {} */\nexport interface {} {{\n", doc, name);
    for (const auto& m : members) out += fmt::format("  {}: {};\n", m.name, m.type);
    return out + "}\n";
}

// The shell's own commands the pages call, by key, in the form of `Commands`.
std::string shell_commands() {
    std::string out =
        "\n/** The shell's own commands that the pages call (\"plugin:\" + plugin + \"|\" + command). */\n"
        "export type ShellCommands = {\n";
    for (const auto& c : platform::shell::kPageCommands) {
        std::string args;
        for (const auto& a : c.args)
            args += fmt::format("{}{}{}: {}", args.empty() ? "" : "; ", a.name, a.optional ? "?" : "",
                                typescript_of(a.type));
        out += fmt::format("  '{}': {{ args: {}; result: {} }};\n", c.key,
                           args.empty() ? "Record<string, never>" : "{ " + args + " }", typescript_of(c.result));
    }
    return out + "};\n";
}
}  // namespace

std::string typescript_bindings(const Table& table) {
    pj::TypeCollection types = table.commands.types();
    for (const auto& key : table.page_types.keys()) types.insert(*table.page_types.find(key));
    // A channel argument is the page's own Channel class (imported below).
    types.insert(pj::NamedType{.name = "Channel", .module_path = "zeduv_lib::ipc", .generics = {"T"}});

    std::vector<pj::NamedField> commands;
    auto add_command = [&](const Signature& s) {
        std::vector<pj::NamedField> args;
        for (const auto& [name, type] : s.args) args.push_back(member(camel_case(name), type));
        commands.push_back(member(s.name,
                                  object({member("args", object(std::move(args))),
                                          member("result", s.result.value_or(pj::DataType::unit()))}),
                                  s.doc));
    };
    for (const auto& s : table.commands.signatures()) add_command(s);
    for (const auto& s : table.plugin_commands) add_command(s);
    types.insert(pj::NamedType{.name = "Commands",
                               .module_path = std::string(kModule),
                               .doc = " Every command: its arguments (camelCase keys) and its answer.",
                               .body = object(std::move(commands))});

    std::vector<pj::NamedField> events;
    for (const auto& e : table.events.entries()) {
        events.push_back(member(e.name, e.payload.value_or(pj::DataType::unit())));
    }
    types.insert(pj::NamedType{.name = "Events",
                               .module_path = std::string(kModule),
                               .doc = " Every event, by name, with its payload.",
                               .body = object(std::move(events))});

    std::string declarations = pj::typescript(types);
    const std::string channel_line = "export type Channel<T> = unknown;\n\n";
    if (auto at = declarations.find(channel_line); at != std::string::npos) declarations.erase(at, channel_line.size());

    std::string out =
        "// Generated from the command table by export_bindings when the program is built: do not edit.\n"
        "// The build fails when this file and the table differ; regenerate it with\n"
        "//   build/test/apps/desktop/export_bindings --write apps/desktop/ui/src/lib/bindings.ts\n"
        "/* eslint-disable */\n"
        "import { emit, invoke, listen, once, type Channel, type EventRecord, type UnlistenFn } from "
        "'./transport';\n\n";
    out += declarations;
    out += "\n// ---- the shell ----\n\n";
    out += interface("The shell's bridge, injected into app pages as `window.__ZEDUV_IPC__`.", "Bridge",
                     platform::shell::kBridge);
    out += "\n";
    out += interface("A channel of the bridge: the core's numbered messages reach `onmessage` in order.",
                     "BridgeChannel", platform::shell::kBridgeChannel);
    out += "\ndeclare global {\n  interface Window {\n    __ZEDUV_IPC__?: Bridge;\n  }\n}\n";
    out += shell_commands();
    out += "\n// ---- commands ----\n";
    for (const auto& s : table.commands.signatures()) out += function(s, camel_case(s.name), "");

    // The plugins' commands, one object per plugin: `toolgate.status()` calls "plugin:toolgate|status".
    std::string plugin;
    for (const auto& s : table.plugin_commands) {
        const auto bar = s.name.find('|');
        const std::string name = s.name.substr(kPluginPrefix.size(), bar - kPluginPrefix.size());
        if (name != plugin) {
            out += fmt::format("{}\nexport const {} = {{\n", plugin.empty() ? "" : "};\n", camel_case(name));
            plugin = name;
        }
        out += function(s, camel_case(s.name.substr(bar + 1)), "  ");
    }
    if (!plugin.empty()) out += "};\n";

    out +=
        "\n// ---- events ----\n\n/** Every event: `listen` and `once` over every window; `emit` for those the pages "
        "send. */\nexport const events = {\n";
    for (const auto& e : table.events.entries()) {
        const std::string type = pascal_of_kebab(e.name);
        out += fmt::format(
            "  {0}: {{\n"
            "    name: '{1}' as const,\n"
            "    listen: (handler: (event: EventRecord<Events['{1}']>) => void): Promise<UnlistenFn> =>\n"
            "      listen('{1}', handler),\n"
            "    once: (handler: (event: EventRecord<Events['{1}']>) => void): Promise<UnlistenFn> =>\n"
            "      once('{1}', handler),\n"
            "{2}"
            "  }},\n",
            std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(type[0])))) + type.substr(1),
            e.name,
            e.sent_by_pages
                ? fmt::format("    emit: (payload: Events['{0}']): Promise<void> => emit('{0}', payload),\n", e.name)
                : "");
    }
    out += "};\n";

    out +=
        "\n// ---- windows ----\n\n/** The label of every window, in the order of the window table. */\n"
        "export const windowLabels: readonly WindowLabel[] = [";
    std::string_view separator;
    for (const auto& label : table.window_labels) {
        out += fmt::format("{}'{}'", separator, label);
        separator = ", ";
    }
    out += "];\n";

    if (!table.constants.empty()) out += "\n// ---- values ----\n";
    for (const auto& c : table.constants) out += fmt::format("\nexport const {}: {} = {};\n", c.name, c.type, c.json);
    return out;
}

}  // namespace zeduv_lib::ipc
