/*
 * Makes the same check as `resolve_request`, so a call with both or neither of `id` and `source`
 * gets the same message.
 */
#include "custom_visualizations/standin.hpp"

namespace zeduv_lib::custom_visualizations {

Task<toolgate::ToolContent> StandInPreviewer::preview(PreviewArguments arguments) {
    if (arguments.id.has_value() == arguments.source.has_value())
        co_return std::unexpected(std::string("Pass exactly one of `id` or `source`."));
    co_return std::unexpected(std::string("not available in this build"));
}

}  // namespace zeduv_lib::custom_visualizations
