#pragma once
// Stand in for the custom visualizations until they are built: the list is empty and every
// other store command fails with "not available in this build"; the previewer ignores what the
// preview window reports, and a preview fails the same way once its arguments name exactly one of
// a saved visualization and a source.

#include "custom_visualizations/custom_visualizations.hpp"

namespace zeduv_lib::custom_visualizations {

class StandInCustomVisualizations final : public CustomVisualizations {
public:
    Task<CustomVisualization> find_by_id(std::int32_t id) override;
    Task<std::vector<CustomVisualizationSummary>> list() override;
    Task<CustomVisualizationSummary> rename(ipc::EventSink events, std::int32_t id, std::string name) override;
    Task<CustomVisualizationSummary> set_show_counter(ipc::EventSink events, std::int32_t id,
                                                      bool show_counter) override;
    Task<void> remove(ipc::EventSink events, std::int32_t id) override;
    Task<CustomVisualization> create(ipc::EventSink events, CustomVisualizationCreatePayload payload) override;
    Task<CustomVisualization> update(ipc::EventSink events, std::int32_t id, CustomVisualizationPatch patch) override;
    Task<void> report_error(ipc::EventSink events, std::int32_t id, std::int32_t revision,
                            CustomVisualizationErrorReport error) override;
    Task<void> clear_error(ipc::EventSink events, std::int32_t id, std::int32_t revision) override;
};

class StandInPreviewer final : public VisualizationPreviewer {
public:
    void host_ready() override {}
    void complete(std::uint32_t, CustomVisualizationPreviewResult) override {}
    Task<toolgate::ToolContent> preview(PreviewArguments arguments) override;
};

}  // namespace zeduv_lib::custom_visualizations
