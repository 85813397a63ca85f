#include "custom_visualizations/standin.hpp"

namespace zeduv_lib::custom_visualizations {

namespace {
const std::string kNotBuilt = "not available in this build";
}

Task<CustomVisualization> StandInCustomVisualizations::find_by_id(std::int32_t) { co_return std::unexpected(kNotBuilt); }

Task<std::vector<CustomVisualizationSummary>> StandInCustomVisualizations::list() {
    co_return std::vector<CustomVisualizationSummary>{};
}

Task<CustomVisualizationSummary> StandInCustomVisualizations::rename(ipc::EventSink, std::int32_t, std::string) {
    co_return std::unexpected(kNotBuilt);
}

Task<CustomVisualizationSummary> StandInCustomVisualizations::set_show_counter(ipc::EventSink, std::int32_t, bool) {
    co_return std::unexpected(kNotBuilt);
}

Task<void> StandInCustomVisualizations::remove(ipc::EventSink, std::int32_t) { co_return std::unexpected(kNotBuilt); }

Task<CustomVisualization> StandInCustomVisualizations::create(ipc::EventSink, CustomVisualizationCreatePayload) {
    co_return std::unexpected(kNotBuilt);
}

Task<CustomVisualization> StandInCustomVisualizations::update(ipc::EventSink, std::int32_t, CustomVisualizationPatch) {
    co_return std::unexpected(kNotBuilt);
}

Task<toolgate::ToolContent> StandInPreviewer::preview(PreviewArguments arguments) {
    if (arguments.id.has_value() == arguments.source.has_value())
        co_return std::unexpected(std::string("Pass exactly one of `id` or `source`."));
    co_return std::unexpected(kNotBuilt);
}

Task<void> StandInCustomVisualizations::report_error(ipc::EventSink, std::int32_t, std::int32_t,
                                                     CustomVisualizationErrorReport) {
    co_return std::unexpected(kNotBuilt);
}

Task<void> StandInCustomVisualizations::clear_error(ipc::EventSink, std::int32_t, std::int32_t) {
    co_return std::unexpected(kNotBuilt);
}

}  // namespace zeduv_lib::custom_visualizations
