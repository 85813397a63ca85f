/*
 * Supplies the sandbox's fixed capability table: API version 2 and three libraries, two of which
 * depend on the "three" entry.
 */
#include "mcp/standin.hpp"

#include "platform/shell/app.hpp"
#include "settings/app_host.hpp"
#include "windows/window_table.hpp"

namespace zeduv_lib {

const sandbox::VisualizationCapabilities& sandbox::capabilities() {
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // returned reference.
    static const VisualizationCapabilities kCapabilities{
        .api_version = 2,
        .libraries = {
            {.name = "three", .context_key = "THREE", .version = "0.186.1", .depends_on = {}, .exports = {}, .unavailable = {}},
            {.name = "three/addons", .context_key = "addons", .version = "0.186.1", .depends_on = {"three"}, .exports = {}, .unavailable = {}},
            {.name = "postprocessing", .context_key = "postprocessing", .version = "6.39.5", .depends_on = {"three"}, .exports = {}, .unavailable = {}},
        }};
    return kCapabilities;
}

}  // namespace zeduv_lib
