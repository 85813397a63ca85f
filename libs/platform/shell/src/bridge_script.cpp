// The page end of the bridge: src/bridge.js, compiled in, with the window's configuration put in
// place of its __CONFIG__ marker.

#include "internal.hpp"

#include <nlohmann/json.hpp>

namespace platform::shell::detail {

namespace {

constexpr std::string_view kScript =
#include "bridge_js.inc"
    ;

}  // namespace

std::string bridge_script(const std::string& secret, const std::string& label, const std::string& os,
                          const std::string& handler, const std::string& origin) {
    const nlohmann::json config = {
        {"secret", secret}, {"label", label}, {"os", os}, {"handler", handler}, {"origin", origin}};
    std::string script(kScript);
    constexpr std::string_view kMarker = "__CONFIG__";
    script.replace(script.find(kMarker), kMarker.size(), config.dump());
    return script;
}

}  // namespace platform::shell::detail
