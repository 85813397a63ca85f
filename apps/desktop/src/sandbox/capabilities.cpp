#include "sandbox/capabilities.hpp"

#include "platform/json/json.hpp"
#include "platform/log/fatal.hpp"

namespace zeduv_lib::sandbox {

namespace {

constexpr std::string_view kLibrariesJson =
#include "sandbox/libraries.json.inc"
    ;

}  // namespace

const VisualizationCapabilities& capabilities() {
    // Read once; callers that arrive meanwhile wait for the first and share its value.
    static const VisualizationCapabilities kCapabilities = [] {
        auto read = platform::json::from_text<VisualizationCapabilities>(kLibrariesJson);
        if (!read) platform::log::fatal("sandbox/libraries.json is generated and valid");
        return std::move(*read);
    }();
    return kCapabilities;
}

}  // namespace zeduv_lib::sandbox
