/*
 * Runs a visualization module in a hidden window and returns pictures and timings of it. `preview`
 * turns the arguments into a full request, then `run` takes `lock_`, makes sure the window's page
 * is loaded, sends it an event and sleeps until `complete` delivers the answer under the same
 * number. `pending_` links the two halves, and `ready_` says whether the page can hear events. The
 * window is touched only through work posted to the main thread. After a timeout the page is
 * reloaded, so the next request starts on a fresh one.
 */
#include "custom_visualizations/visualization_preview.hpp"

#include "display_info/display_info.hpp"
#include "ipc/events.hpp"
#include "platform/async/mutex.hpp"
#include "platform/async/oneshot.hpp"
#include "platform/async/timeout.hpp"
#include "platform/async/watch.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/on_main.hpp"
#include "state/state.hpp"
#include "windows/window_config.hpp"
#include "zeduv_data/data/custom_visualization/records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

namespace zeduv_lib::custom_visualizations {

namespace {

namespace cvr = zeduv_data::data::custom_visualization;
namespace async = platform::async;
using platform::shell::App;
using namespace std::chrono_literals;

// Counted from the moment the window exists, not from the start of the call; waiting for another
// preview to finish does not use it up.
constexpr auto kReadyWait = 20s;
constexpr auto kAnswerWait = 45s;
// Phases of 15-15-15-15 seconds just pass, 16-15-15-15 do not.
constexpr double kMaxCycleSeconds = 60;

using platform::json::debug_quoted;

// Must be owned by a `shared_ptr`, as `make_previewer` arranges: `shared_from_this` throws
// otherwise.
class Previewer final : public VisualizationPreviewer, public std::enable_shared_from_this<Previewer> {
public:
    explicit Previewer(App& app) : app_(&app) {}

    void host_ready() override {
        platform::log::debug(kPreviewTarget, "visualization preview host ready");
        // Stays true from one preview to the next, until the page is missing, newly made or
        // reloaded.
        ready_.send(true);
    }

    void complete(std::uint32_t request_id, CustomVisualizationPreviewResult result) override {
        std::optional<async::OneShotSender<CustomVisualizationPreviewResult>> sender;
        {
            std::lock_guard lock(pending_mutex_);
            if (auto it = pending_.find(request_id); it != pending_.end()) {
                // Taken out of the map under the mutex but used after it is released, so nothing
                // the answer wakes runs while the mutex is held. Erasing the entry also means that
                // a second answer with the same number finds nothing.
                sender = std::move(it->second);
                pending_.erase(it);
            }
        }
        // Not an error: the request timed out or was answered already.
        if (!sender) {
            platform::log::debug(kPreviewTarget, "visualization preview {} finished after it was cancelled",
                                 request_id);
            return;
        }
        sender->send(std::move(result));
    }

#ifdef ZEDUV_TEST_HOOKS
    void deafen(std::uint32_t requests) { deaf_ = requests; }
#endif

    FallibleTask<toolgate::ToolContent> preview(PreviewArguments arguments) override {
        // Keeps this object alive while the coroutine is suspended, even if its other owners let
        // go.
        auto self = shared_from_this();
        auto store = service<CustomVisualizations>(*app_);
        auto resolving = resolve_request(*store, std::move(arguments));
        auto request = co_await std::move(resolving);
        if (!request) co_return std::unexpected(request.error());
        auto running = run(std::move(*request));
        co_return co_await std::move(running);
    }

private:
    FallibleTask<toolgate::ToolContent> run(PreviewRequest request) {
        // The pattern is checked before the lock is asked for, so a bad one fails at once instead
        // of waiting behind a running preview.
        if (auto valid = request.pattern.validate(); !valid) co_return std::unexpected(valid.error());
        if (request.pattern.cycle_seconds() > kMaxCycleSeconds)
            co_return std::unexpected(
                fmt::format("A pattern's phases must add up to at most {} seconds.", kMaxCycleSeconds));

        auto locking = lock_.lock();
        // Held to the end of the function, so previews run one at a time. That covers
        // `save_frames` too, which empties the one folder they share.
        auto guard = co_await std::move(locking);

        // The window keeps its page while a preview runs; the countdown to its release starts
        // again when it ends, whichever way.
        struct Unkeep {
            App* app;
            // Runs before the lock is released, since `guard` was declared earlier. The release is
            // thus posted before the next preview can ask for the window to be kept. Only the
            // `App` pointer is captured, because this struct is gone by the time the posted work
            // runs, and the window is looked up anew as it may have closed.
            ~Unkeep() {
                platform::shell::try_post_to_main([app = app] {
                    if (auto* w = app->window(kPreviewWindowLabel)) w->keep_view(false);
                });
            }
        } unkeep{app_};
        auto window = ensure_window();
        if (auto ok = co_await std::move(window); !ok) co_return std::unexpected(ok.error());

        const std::uint32_t id = next_request_id_.fetch_add(1);
        auto [sender, receiver] = async::oneshot<CustomVisualizationPreviewResult>();
        {
            std::lock_guard lock(pending_mutex_);
            // Registered before the event goes out; otherwise a quick answer would find no entry
            // and be dropped.
            pending_.insert_or_assign(id, std::move(sender));
        }
        platform::log::info(kPreviewTarget, "visualization preview {} requested: {}", id, request.title);
        CustomVisualizationPreviewRequested event{id,
                                                  request.source,
                                                  request.pattern,
                                                  request.width,
                                                  request.height,
                                                  request.background,
                                                  request.counter_offset};
#ifdef ZEDUV_TEST_HOOKS
        // A test build can make the page deaf to the next requests.
        if (deaf_ > 0) --deaf_;
        else ipc::emit_to(*app_, std::string(kPreviewWindowLabel), event);
#else
        ipc::emit_to(*app_, std::string(kPreviewWindowLabel), event);
#endif

        auto waiting = async::timeout(kAnswerWait, receiver.recv());
        auto answer = co_await std::move(waiting);
        // Two layers: the outer one is the timeout's, the inner one the receiver's. If either
        // holds nothing there is no result, and the page is treated as stuck.
        if (!answer || !*answer) {
            platform::log::warn(kPreviewTarget, "visualization preview {} timed out, reloading the preview window", id);
            {
                std::lock_guard lock(pending_mutex_);
                // From here on a late answer finds no entry, and `complete` only logs it.
                pending_.erase(id);
            }
            ipc::emit_to(*app_, std::string(kPreviewWindowLabel), CustomVisualizationPreviewCancelled{id});
            // Set before the reload is posted. The other way round, the new page could report
            // ready first and have that overwritten, leaving the next preview to wait in vain.
            ready_.send(false);
            App* app = app_;
            platform::shell::try_post_to_main([app] {
                if (auto* w = app->window(kPreviewWindowLabel)) w->reload();
            });
            co_return std::unexpected(
                fmt::format("The preview did not finish within {} seconds.",
                            std::chrono::duration_cast<std::chrono::seconds>(kAnswerWait).count()));
        }
        CustomVisualizationPreviewResult result = std::move(**answer);
        platform::log::info(kPreviewTarget, "visualization preview {} finished: {} frames, error={}", id,
                            result.frames.size(),
                            result.error ? "Some(" + debug_quoted(result.error->message) + ")" : std::string("None"));
        auto frames = validate_frames(std::move(result.frames));
        if (!frames) co_return std::unexpected(frames.error());
        // A failed save does not fail the preview: the images are in the answer anyway, and only
        // the line naming the folder is left out.
        const auto folder = save_frames(*frames);
        auto canvas_task = largest_fullscreen_canvas();
        const auto canvas = co_await std::move(canvas_task);
        auto content = report(request, result.error, result.stats, canvas, *frames, folder);
        // A module that failed fails the call: its report (the module's message and its own
        // frames) is the call's error.
        if (result.error) co_return std::unexpected(std::get<toolgate::TextPart>(content.blocks.front()).text);
        co_return content;
    }

    FallibleTask<void> ensure_window() {
        App* app = app_;
        auto self = shared_from_this();
        // On the main thread: the window as it is (its page made again when it was released), or
        // built now (hidden, never focused); kept while the preview runs.
        auto building = platform::shell::on_main([app, self]() -> std::expected<void, std::string> {
            if (auto* w = app->window(kPreviewWindowLabel)) {
                // A window without a view has no page to hear events, so the earlier "ready" no
                // longer holds. It is cleared before `warm` so that the wait below is for the new
                // page. A window that still has its view keeps the flag and usually passes the
                // wait at once.
                if (!w->has_view()) self->ready_.send(false);
                w->keep_view(true);
                w->warm();
                return {};
            }
            self->ready_.send(false);
            // Built only when there is no window with this label; later previews use the same one.
            auto made = app->create_window(windows::window_config(windows::AppWindow::VisualizationPreview));
            if (!made) return std::unexpected("Failed to open the preview window: " + made.error());
            (*made)->keep_view(true);
            platform::log::info(kPreviewTarget, "opened the visualization preview window");
            return {};
        });
        auto built = co_await std::move(building);
        // First the outcome of getting onto the main thread, then the outcome of the work done
        // there.
        if (!built) co_return std::unexpected(built.error());
        if (!*built) co_return std::unexpected(built->error());

        auto watch = ready_.subscribe();
        // One deadline for the whole loop: the flag may change more than once, and a fresh 20
        // seconds after each change could stretch the wait.
        const auto deadline = std::chrono::steady_clock::now() + kReadyWait;
        // Looks at the value first, so a page that is already loaded costs no wait, and looks
        // again after a change because the change may also be to false.
        while (!watch.borrow_and_update()) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= 0s) co_return std::unexpected(std::string("The preview window did not load in time."));
            auto waiting = async::timeout(left, watch.changed());
            auto changed = co_await std::move(waiting);
            if (!changed) co_return std::unexpected(std::string("The preview window did not load in time."));
            if (!*changed) co_return std::unexpected(std::string("The preview window closed."));
        }
        co_return std::expected<void, std::string>{};
    }

    boost::asio::awaitable<std::optional<CanvasSize>> largest_fullscreen_canvas() {
        App* app = app_;
        auto reading = platform::shell::on_main([app] {
            std::vector<std::pair<std::string, CanvasSize>> surfaces;
            auto info = display_info::get(*app);
            // An empty list makes `largest_canvas` return nothing, and the report then leaves out
            // the estimate for the full screen. The same happens below when the main thread can't
            // be reached.
            if (!info) return surfaces;
            for (const auto& monitor : info->monitors)
                for (const auto& s : monitor.surfaces)
                    surfaces.push_back({s.surface, {s.canvas_width, s.canvas_height}});
            return surfaces;
        });
        auto surfaces = co_await std::move(reading);
        if (!surfaces) co_return std::nullopt;
        co_return largest_canvas(*surfaces);
    }

    // Not owned: the app must outlive this object and the work it posts.
    App* app_;
    async::WatchSender<bool> ready_{false};
    // An async lock because it is held across `co_await`. `pending_mutex_` is a plain mutex, held
    // only for single map operations and never while suspended.
    async::AsyncMutex lock_;
    std::mutex pending_mutex_;
    std::unordered_map<std::uint32_t, async::OneShotSender<CustomVisualizationPreviewResult>> pending_;
    std::atomic<std::uint32_t> next_request_id_{0};
#ifdef ZEDUV_TEST_HOOKS
    std::atomic<std::uint32_t> deaf_{0};
#endif
};

}  // namespace

FallibleTask<PreviewRequest> resolve_request(CustomVisualizations& store, PreviewArguments arguments) {
    // Checked for drafts and saved visualizations alike, before the store is asked.
    if (arguments.counter_offset)
        if (auto ok = cvr::validate_counter_offset(*arguments.counter_offset); !ok)
            co_return std::unexpected(ok.error().text());
    // Equal means both given or both missing; either way it is unclear what to draw.
    if (arguments.id.has_value() == arguments.source.has_value())
        co_return std::unexpected(std::string("Pass exactly one of `id` or `source`."));
    PreviewRequest request;
    if (arguments.source) {
        if (auto ok = cvr::validate_source(*arguments.source); !ok) co_return std::unexpected(ok.error().text());
        // Fits into the summary's sentence: "Preview of a draft at 480×480 px".
        request.title = "a draft";
        request.source = std::move(*arguments.source);
        request.counter_offset = arguments.counter_offset;
    } else {
        auto finding = store.find_by_id(*arguments.id);
        auto found = co_await std::move(finding);
        if (!found) co_return std::unexpected(found.error());
        request.title = fmt::format("\"{}\" (id {}, revision {})", found->name, *arguments.id, found->revision);
        request.source = std::move(found->source);
        // The caller's position comes first, then the saved one if the visualization shows its
        // counter; otherwise no cross-hair is drawn.
        if (arguments.counter_offset) request.counter_offset = arguments.counter_offset;
        else if (found->show_counter) request.counter_offset = found->counter_offset;
    }
    // The default cycle lasts 16 seconds. A pattern that was passed in is not checked here; `run`
    // does that.
    request.pattern = arguments.pattern.value_or(zeduv_data::data::BreathCyclePattern{4, 4, 4, 4});
    // Sizes out of range are adjusted, not refused: 10 becomes 64 and 5000 becomes 1024, while a
    // missing one becomes 480.
    auto clamp = [](std::optional<std::uint32_t> v) { return v ? std::clamp<std::uint32_t>(*v, 64, 1024) : 480u; };
    request.width = clamp(arguments.width);
    request.height = clamp(arguments.height);
    request.background = arguments.background.value_or(PreviewBackground::Dark);
    co_return request;
}

std::shared_ptr<VisualizationPreviewer> make_previewer(App& app) { return std::make_shared<Previewer>(app); }

#ifdef ZEDUV_TEST_HOOKS
void deafen(VisualizationPreviewer& previewer, std::uint32_t requests) {
    if (auto* ours = dynamic_cast<Previewer*>(&previewer)) ours->deafen(requests);
}
#endif

}  // namespace zeduv_lib::custom_visualizations
