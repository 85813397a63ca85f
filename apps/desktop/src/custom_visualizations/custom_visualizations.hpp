#pragma once
// The user's own visualization modules as the rest of the core sees them: the store's service
// behind the page commands, the previewer that renders a module in the hidden
// "visualization_preview" window, and the guard that stops a module taking too much memory. The
// state store holds them as `Service<CustomVisualizations>`, `Service<VisualizationPreviewer>`
// and `Service<ModuleMemoryGuard>`; `install` and `start` store them. The store's service works
// on the database; the previewer drives the hidden preview window.

#include "custom_visualizations/records.hpp"
#include "ipc/command_table.hpp"
#include "ipc/events.hpp"
#include "toolgate/content.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace platform::shell {
class App;
}
namespace zeduv_lib::ipc {
class CommandTable;
}  // namespace zeduv_lib::ipc

namespace zeduv_lib::custom_visualizations {

using ipc::FallibleTask;

// Every operation is a task on the run time; a failure is the error text the page receives. A
// change is announced with "custom-visualization-changed" through `events`.
class CustomVisualizations {
public:
    virtual ~CustomVisualizations() = default;
    virtual FallibleTask<CustomVisualization> find_by_id(std::int32_t id) = 0;
    virtual FallibleTask<std::vector<CustomVisualizationSummary>> list() = 0;
    virtual FallibleTask<CustomVisualizationSummary> rename(ipc::EventSink events, std::int32_t id,
                                                            std::string name) = 0;
    virtual FallibleTask<CustomVisualizationSummary> set_show_counter(ipc::EventSink events, std::int32_t id,
                                                                      bool show_counter) = 0;
    virtual FallibleTask<void> remove(ipc::EventSink events, std::int32_t id) = 0;
    // The MCP tools' create and update: one repository operation, announced once it is stored.
    virtual FallibleTask<CustomVisualization> create(ipc::EventSink events,
                                                     CustomVisualizationCreatePayload payload) = 0;
    virtual FallibleTask<CustomVisualization> update(ipc::EventSink events, std::int32_t id,
                                                     CustomVisualizationPatch patch) = 0;
    virtual FallibleTask<void> report_error(ipc::EventSink events, std::int32_t id, std::int32_t revision,
                                            CustomVisualizationErrorReport error) = 0;
    virtual FallibleTask<void> clear_error(ipc::EventSink events, std::int32_t id, std::int32_t revision) = 0;
};

// The preview service; the preview window's page reports to it. Main thread.
class VisualizationPreviewer {
public:
    virtual ~VisualizationPreviewer() = default;
    // The preview window's page is ready for requests.
    virtual void host_ready() = 0;
    // The answer to the request `request_id`.
    virtual void complete(std::uint32_t request_id, CustomVisualizationPreviewResult result) = 0;
    // The body of the MCP tool `preview_custom_visualization`: one preview, or the failure text.
    virtual FallibleTask<toolgate::ToolContent> preview(PreviewArguments arguments) = 0;
};

// Stores the previewer and the memory guard; before the application runs, after the run time.
void install(platform::shell::App& app);
// Stores the store's service (after the database is open and the settings are live).
void start(platform::shell::App& app);
// The page of window `label` went (released, loaded anew, its process ended): the modules it ran
// are no longer watched. Main thread.
void page_gone(platform::shell::App& app, const std::string& label);

// The seven store commands, the two preview-window commands and the two of the memory guard;
// "custom-visualization-changed", the two preview events and "sandbox-memory-exceeded".
void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events);

#ifdef ZEDUV_TEST_HOOKS
// Commands through which the system tests look inside (a preview page made deaf); not in the
// pages' bindings.
void register_test_commands(ipc::CommandTable& commands);
#endif

}  // namespace zeduv_lib::custom_visualizations
