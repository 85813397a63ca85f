#pragma once
// Stand in for the preview service until it is built: it ignores what the preview window reports,
// and a preview fails with "not available in this build" once its arguments name exactly one of a
// saved visualization and a source.

#include "custom_visualizations/custom_visualizations.hpp"

namespace zeduv_lib::custom_visualizations {

class StandInPreviewer final : public VisualizationPreviewer {
public:
    void host_ready() override {}
    void complete(std::uint32_t, CustomVisualizationPreviewResult) override {}
    Task<toolgate::ToolContent> preview(PreviewArguments arguments) override;
};

}  // namespace zeduv_lib::custom_visualizations
