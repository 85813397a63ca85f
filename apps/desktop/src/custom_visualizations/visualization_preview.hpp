#pragma once
// The preview service: renders a module once, off screen, for the MCP tool. A hidden window
// "visualization_preview" runs the module in its sandbox in virtual time and answers with
// snapshots and timings; previews run one at a time. The window is built on first use and stays;
// its page is kept while a preview runs, released 45 s after the last one (`kPreviewRelease`) and
// made again by the next.

#include "custom_visualizations/custom_visualizations.hpp"
#include "custom_visualizations/preview_frames.hpp"
#include "windows/window_table.hpp"

#include <memory>

namespace platform::shell {
class App;
}

namespace zeduv_lib::custom_visualizations {

inline constexpr std::string_view kPreviewWindowLabel = windows::label(windows::AppWindow::VisualizationPreview);

// The previewer of the process; the application outlives it.
std::shared_ptr<VisualizationPreviewer> make_previewer(platform::shell::App& app);

#ifdef ZEDUV_TEST_HOOKS
// Test builds: the next `requests` previews of a previewer from `make_previewer` are never sent
// to the window, as if its page were deaf.
void deafen(VisualizationPreviewer& previewer, std::uint32_t requests);
#endif

// The tool's arguments settled: the offset checked, one of a stored visualization and a draft,
// the defaults and the size limits applied. A failure is the tool's failure text.
FallibleTask<PreviewRequest> resolve_request(CustomVisualizations& store, PreviewArguments arguments);

}  // namespace zeduv_lib::custom_visualizations
