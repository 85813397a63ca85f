#pragma once
// What custom visualization modules may use in this version: the module API's version and the
// libraries a module's `requires` may name, with their exports and the exports left out on purpose.
// The description is generated with the library files by the front end's build (the version from
// the module contract, ui/src/sandbox/contract.ts) and compiled in as "sandbox/libraries.json"; it
// is read once, on first use.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/json/describe.hpp"

namespace zeduv_lib::sandbox {

struct UnavailableExport {
    std::string name;
    std::string reason;
    friend bool operator==(const UnavailableExport&, const UnavailableExport&) = default;
};

struct SandboxLibrary {
    std::string name;
    std::string context_key;
    std::string version;
    std::vector<std::string> depends_on;
    std::vector<std::string> exports;
    std::vector<UnavailableExport> unavailable;
    friend bool operator==(const SandboxLibrary&, const SandboxLibrary&) = default;
};

struct VisualizationCapabilities {
    std::uint32_t api_version{};
    std::vector<SandboxLibrary> libraries;
    friend bool operator==(const VisualizationCapabilities&, const VisualizationCapabilities&) = default;
};

// The process-wide description, read from the embedded text on first use (callers that arrive
// meanwhile wait and share it). A description that does not read ends the process.
const VisualizationCapabilities& capabilities();

}  // namespace zeduv_lib::sandbox

namespace platform::json {

template <>
inline const auto description<zeduv_lib::sandbox::UnavailableExport> = record<zeduv_lib::sandbox::UnavailableExport>(
    "UnavailableExport", "zeduv_lib::sandbox", field("name", &zeduv_lib::sandbox::UnavailableExport::name),
    field("reason", &zeduv_lib::sandbox::UnavailableExport::reason));

template <>
inline const auto description<zeduv_lib::sandbox::SandboxLibrary> = record<zeduv_lib::sandbox::SandboxLibrary>(
    "SandboxLibrary", "zeduv_lib::sandbox",
    field("name", &zeduv_lib::sandbox::SandboxLibrary::name).doc(" What to put in `export const requires = [...]`."),
    field("context_key", &zeduv_lib::sandbox::SandboxLibrary::context_key)
        .doc(" Where the library arrives on the context `create()` receives, e.g. `THREE`."),
    field("version", &zeduv_lib::sandbox::SandboxLibrary::version),
    field("depends_on", &zeduv_lib::sandbox::SandboxLibrary::depends_on)
        .doc(" Loaded along with this library, e.g. `three` for `postprocessing`."),
    field("exports", &zeduv_lib::sandbox::SandboxLibrary::exports)
        .doc(" Everything the library exports; empty for `three`, whose API is three.js's own."),
    field("unavailable", &zeduv_lib::sandbox::SandboxLibrary::unavailable)
        .doc(" Exports left out on purpose, and what to use instead."));

template <>
inline const auto description<zeduv_lib::sandbox::VisualizationCapabilities> =
    record<zeduv_lib::sandbox::VisualizationCapabilities>(
        "VisualizationCapabilities", "zeduv_lib::sandbox",
        field("api_version", &zeduv_lib::sandbox::VisualizationCapabilities::api_version)
            .doc(" Goes up when the module API changes. 2 added `three/addons` and `postprocessing`."),
        field("libraries", &zeduv_lib::sandbox::VisualizationCapabilities::libraries))
        .doc(" What custom visualization modules can use in this version of Zeduv.");

}  // namespace platform::json
