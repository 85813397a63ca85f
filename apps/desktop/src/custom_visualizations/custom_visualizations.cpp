/*
 * Connects the page commands for custom visualizations to the database, the preview window and the
 * memory guard. The previewer and the guard are stored first, which needs the run time; the
 * database service follows once the connection and the settings are stored. Store commands await
 * one operation on the shared repository, and changes go out as events. A running module takes
 * another path: the page asks for a run number, the guard compares process sizes on the run time,
 * and a run that grew too far is reported back to its own window.
 */
#include "custom_visualizations/custom_visualizations.hpp"

#include "custom_visualizations/memory_guard.hpp"
#include "custom_visualizations/visualization_preview.hpp"
#include "ipc/command_table.hpp"
#include "platform/async/runtime.hpp"
#include "platform/log/log.hpp"
#include "sandbox/scheme.hpp"
#include "state/state.hpp"
#include "zeduv_data/data/custom_visualization/repository.hpp"
#include "zeduv_data/data/database.hpp"
#include "zeduv_data/settings/access.hpp"

#include <chrono>
#include <cstdlib>

namespace zeduv_lib::custom_visualizations {

namespace {

namespace store = zeduv_data::data::custom_visualization;
using store::CustomVisualizationRepository;
using store::CustomVisualizationStore;

// The closure keeps its own copy of the sink, so it can still be called after this function's
// parameter is gone.
store::Notify notifier(ipc::EventSink events) {
    return [events](const CustomVisualizationChanged& change) { events.emit(change); };
}

// The store's commands over the one repository of the process; every change is announced to every
// window once the store is released.
class StoredCustomVisualizations final : public CustomVisualizations {
public:
    explicit StoredCustomVisualizations(CustomVisualizationStore repo) : repo_(std::move(repo)) {}

    FallibleTask<CustomVisualization> find_by_id(std::int32_t id) override {
        co_return co_await store::custom_visualization_find_by_id(repo_, id);
    }
    FallibleTask<std::vector<CustomVisualizationSummary>> list() override {
        co_return co_await store::custom_visualization_list(repo_);
    }
    // The notifier is a local of the coroutine, so it lives in the coroutine's frame until the
    // awaited operation has ended, even if the store only refers to it. The same holds for the
    // other methods that build one.
    FallibleTask<CustomVisualizationSummary> rename(ipc::EventSink events, std::int32_t id, std::string name) override {
        const auto notify = notifier(events);
        co_return co_await store::custom_visualization_rename(repo_, notify, id, std::move(name));
    }
    FallibleTask<CustomVisualizationSummary> set_show_counter(ipc::EventSink events, std::int32_t id,
                                                              bool show_counter) override {
        const auto notify = notifier(events);
        co_return co_await store::custom_visualization_set_show_counter(repo_, notify, id, show_counter);
    }
    FallibleTask<void> remove(ipc::EventSink events, std::int32_t id) override {
        const auto notify = notifier(events);
        co_return co_await store::custom_visualization_delete(repo_, notify, id);
    }
    FallibleTask<CustomVisualization> create(ipc::EventSink events, CustomVisualizationCreatePayload payload) override {
        // Declared outside the block so that the result outlives the lock. It needs some value
        // until then, so it starts as an error that the assignment below replaces; the 0 stands
        // for no real id.
        zeduv_data::data::RepositoryResult<CustomVisualization> created =
            std::unexpected(zeduv_data::data::RepositoryError::not_found(0));
        {
            // The inner block gives up the lock before the event goes out, so a listener that
            // reads the store at once does not have to wait for this call.
            auto locked = co_await repo_.lock();
            created = locked->create(std::move(payload));
        }
        // A failed create ends here with the repository's text, before anything is announced.
        if (!created) co_return std::unexpected(created.error().text());
        events.emit(CustomVisualizationChanged{created->id, created->revision, CustomVisualizationChange::Created});
        co_return std::move(*created);
    }
    FallibleTask<CustomVisualization> update(ipc::EventSink events, std::int32_t id,
                                             CustomVisualizationPatch patch) override {
        // Follows the same steps as create: a starting error, replaced under the lock, and the
        // event only after the lock is released. The event carries the revision of the stored
        // record, so listeners learn the number that now counts.
        zeduv_data::data::RepositoryResult<CustomVisualization> updated =
            std::unexpected(zeduv_data::data::RepositoryError::not_found(id));
        {
            auto locked = co_await repo_.lock();
            updated = locked->update(id, std::move(patch));
        }
        if (!updated) co_return std::unexpected(updated.error().text());
        events.emit(CustomVisualizationChanged{id, updated->revision, CustomVisualizationChange::Updated});
        co_return std::move(*updated);
    }
    FallibleTask<void> report_error(ipc::EventSink events, std::int32_t id, std::int32_t revision,
                                    CustomVisualizationErrorReport error) override {
        const auto notify = notifier(events);
        co_return co_await store::custom_visualization_report_error(repo_, notify, id, revision, std::move(error));
    }
    FallibleTask<void> clear_error(ipc::EventSink events, std::int32_t id, std::int32_t revision) override {
        const auto notify = notifier(events);
        co_return co_await store::custom_visualization_clear_error(repo_, notify, id, revision);
    }

private:
    CustomVisualizationStore repo_;
};

// The most a module may grow the web process by; test builds may lower it.
std::uint64_t memory_limit() {
#ifdef ZEDUV_TEST_HOOKS
    // The value is read as whole megabytes: "64" becomes 64 << 20 = 67108864 bytes. If the
    // variable is unset or empty, the normal limit below applies.
    if (const char* mb = std::getenv("ZEDUV_TEST_SANDBOX_MEMORY_LIMIT_MB"); mb && *mb)
        return std::strtoull(mb, nullptr, 10) << 20;
#endif
    return kModuleMemoryLimit;
}

// The guard reads the starting sizes before this returns. A page therefore has to wait for the
// number before it runs the module: memory taken earlier becomes part of the starting size and
// does not count as growth.
std::uint32_t watch_sandbox_memory(ipc::State<ModuleMemoryGuard> guard, ipc::CallingWindow window) {
    return guard->watch(std::move(window.label));
}

// A number the guard no longer holds is ignored, so a page may also call this after its run was
// stopped for taking too much memory or forgotten with its page.
void unwatch_sandbox_memory(ipc::State<ModuleMemoryGuard> guard, std::uint32_t run) { guard->release(run); }

}  // namespace

void install(platform::shell::App& app) {
    provide<VisualizationPreviewer>(app, make_previewer(app));
    // The handler is kept by the guard and called later from the run time, long after this
    // function has returned. It holds a plain pointer, so the application must outlive the guard's
    // polling.
    auto* app_ptr = &app;
    auto on_exceeded = [app_ptr](const MemoryExceeded& exceeded) {
        platform::log::warn(sandbox::kTarget,
                            "custom visualization run {} in {} took {} MB in {:.1f} s, more than the {} MB allowed: "
                            "stopping it",
                            exceeded.run, exceeded.window, exceeded.grown >> 20,
                            std::chrono::duration<double>(exceeded.after).count(), exceeded.limit >> 20);
        // Goes only to the window that started the run, with the number that window got from
        // watch_sandbox_memory. The guard has already dropped the run by now, so each run is
        // reported at most once.
        ipc::emit_to(*app_ptr, exceeded.window, SandboxMemoryExceeded{exceeded.run, too_much_memory_message(exceeded)});
    };
    // The run time must already be stored at this point, because the guard's polling loop runs on
    // its executor.
    auto runtime = stored<std::shared_ptr<platform::async::Runtime>>(app);
    provide<ModuleMemoryGuard>(
        app, make_memory_guard(runtime->executor(), proc_probe(), std::move(on_exceeded), memory_limit()));
}

// The guard is looked up with try_stored, so a page that goes while no guard is stored is simply
// ignored.
void page_gone(platform::shell::App& app, const std::string& label) {
    auto guard = try_stored<ModuleMemoryGuard>(app);
    if (!guard) return;
    // The count doubles as the condition: a window that had no watched runs leaves no line in the
    // log.
    if (const auto runs = guard->forget_window(label))
        platform::log::info(sandbox::kTarget,
                            "window {}: its page went, {} custom visualization run(s) no longer watched", label, runs);
}

// Both the connection and the settings are fetched from the state store here, so they must be
// stored before this call. The repository built from them is moved into the one service that all
// commands share.
void start(platform::shell::App& app) {
    CustomVisualizationStore repo(CustomVisualizationRepository(
        stored<zeduv_data::data::SharedConnection>(app), stored<zeduv_data::settings::SharedSettingsAccess>(app)));
    provide<CustomVisualizations>(app, std::make_shared<StoredCustomVisualizations>(std::move(repo)));
}

void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events) {
    using ipc::args;
    using Store = CustomVisualizations;
    // The names in args match only what the page sends, in parameter order. Parameters the core
    // supplies itself are left out: rename takes (events, id, name) but lists just "id" and
    // "name". A new page parameter needs its name added at the same position. The service's create
    // and update have no command here.
    commands.as_task("custom_visualization_find_by_id", args("id"), &Store::find_by_id);
    commands.as_task("custom_visualization_list", args(), &Store::list);
    commands.as_task("custom_visualization_rename", args("id", "name"), &Store::rename);
    commands.as_task("custom_visualization_set_show_counter", args("id", "show_counter"), &Store::set_show_counter);
    // The method is called remove because delete is a reserved word in C++; the page still sees
    // "delete".
    commands.as_task("custom_visualization_delete", args("id"), &Store::remove);
    commands.as_task("custom_visualization_report_error", args("id", "revision", "error"), &Store::report_error,
                     " Called by the frontend when the runner reports a failure. Errors for an\n"
                     " outdated `revision` are dropped: the agent has already replaced that source.");
    commands.as_task("custom_visualization_clear_error", args("id", "revision"), &Store::clear_error,
                     " Called by the frontend once `revision` has run without failing for a\n"
                     " while, so an error from an earlier run doesn't keep showing.");
    // The previewer belongs to the main thread, so its two commands are registered with on_main,
    // unlike the store's tasks.
    commands.on_main("custom_visualization_preview_host_ready", args(), &VisualizationPreviewer::host_ready);
    commands.on_main("custom_visualization_preview_complete", args("request_id", "result"),
                     &VisualizationPreviewer::complete);
    events.add<CustomVisualizationChanged>(commands.types());
    events.add<CustomVisualizationPreviewRequested>(commands.types());
    events.add<CustomVisualizationPreviewCancelled>(commands.types());
    commands.as_task("watch_sandbox_memory", args(), &watch_sandbox_memory,
                     " Called by a page as it starts to run a custom visualization module: the core\n"
                     " watches the shared web process from now on and, should it grow too far, sends\n"
                     " `sandbox-memory-exceeded` with the returned number to this window.");
    commands.as_task("unwatch_sandbox_memory", args("run"), &unwatch_sandbox_memory,
                     " Called once the module of the run has stopped, failed or was closed.");
    events.add<SandboxMemoryExceeded>(commands.types());
}

#ifdef ZEDUV_TEST_HOOKS
namespace {
void test_preview_deafen(ipc::State<VisualizationPreviewer> previewer, std::uint32_t requests) {
    deafen(*previewer, requests);
}
}  // namespace

void register_test_commands(ipc::CommandTable& commands) {
    commands.on_main("test_preview_deafen", ipc::args("requests"), &test_preview_deafen);
}
#endif

}  // namespace zeduv_lib::custom_visualizations
