/*
 * Carries out MCP tool calls inside the running application, which is reached through the
 * AppHandle each tool but get_visualization_capabilities receives. Session tools end in present,
 * which asks the reminder scheduler to start one; a custom pattern is first checked and queued.
 * Settings tools both begin from base_settings, so a patch is merged into the same record a client
 * can read. Preset and playlist tools share with_store for locking, error text and change events,
 * while visualization tools hand their work to services and await it.
 */
#include "mcp/tools.hpp"

#include <fmt/format.h>

#include "custom_visualizations/custom_visualizations.hpp"
#include "data/library.hpp"
#include "ipc/events.hpp"
#include "mcp/host.hpp"
#include "sandbox/capabilities.hpp"
#include "platform/fs/files.hpp"
#include "scheduler/scheduler.hpp"
#include "settings/app_host.hpp"
#include "state.hpp"
#include "zeduv_data/data/library_commands.hpp"
#include "zeduv_data/data/queued_pattern.hpp"
#include "zeduv_data/settings/file.hpp"

namespace zeduv_lib::mcp {

namespace {

using scheduler::Reminder;
using scheduler::ReminderMode;

// Asks the scheduler for the session at once and returns its result unchanged, refusals included.
// An absent mode is passed on as absent; no default is chosen here.
SessionResult present(const AppHandle& app, Reminder reminder, std::optional<ReminderMode> mode) {
    return service<scheduler::ReminderScheduler>(app_of(app))->present_now(reminder, std::nullopt, std::move(mode));
}

// The settings the tools start from: the file's record (repaired, as loading always does) when
// the file reads and parses. A file that is missing, unreadable or unparsable would load as the
// defaults, and a patch merged into them would reset every other section and switch off the
// server the client talks through; the live settings stand in for it then.
settings::Settings base_settings(platform::shell::App& app) {
    settings::AppSettingsHost host(app);
    const auto path = settings::Manager::path(host);
    auto text = platform::fs::read_file(path);
    // The parse is only a test and its value is dropped: the record returned below comes from
    // load, so the repairs it makes are included. Without the test, a broken file would silently
    // become the defaults.
    if (!text || !settings::ds::JsonCodec<settings::Settings>::parse(*text)) return settings::live_copy(app);
    return settings::Manager::load(host);
}

// One operation on a library store, its lock held for that operation only; a change is announced
// with "data-changed" once the lock is released. (A coroutine: it takes what it uses by value.)
template <class Store, class Op>
auto with_store(AppHandle app, bool announces, Op op)
    -> Task<Result<typename decltype(op(std::declval<const typename Store::Locked&>()))::value_type>> {
    auto& application = app_of(app);
    const Store store = stored<Store>(application);
    using Value = typename decltype(op(std::declval<const typename Store::Locked&>()))::value_type;
    // Declared outside the block so that the result outlives the lock, which is released at the
    // closing brace below.
    Result<Value> outcome;
    {
        auto locked = co_await store.lock();
        // The operation runs to its end without suspending, so the lock is not held across any
        // await of its own. Its result must offer value_type and error(), from which the return
        // type and the error text are taken.
        auto done = op(locked);
        if (!done) outcome = std::unexpected(zd::RepositoryError(done.error()).text());
        else if constexpr (std::is_void_v<Value>) outcome = {};
        else outcome = std::move(*done);
    }
    // A failed write changes nothing for the pages and is not announced. Emitting after the block
    // lets whoever reacts by reading the store take the lock.
    if (announces && outcome) ipc::emit(application, data::DataChanged{});
    co_return outcome;
}

// The countdown and rounds a session may have: the bounds the settings keep for the same fields.
// (An absurd value would keep the breathing page busy without end.)
std::optional<std::string> out_of_bounds(double countdown_seconds, std::optional<std::uint32_t> rounds) {
    // Written as a negated range so that NaN is refused too: every comparison with NaN is false,
    // whereas testing for "below 0 or above the maximum" would let it through. Both ends are
    // allowed, so 0 passes and -1 does not.
    if (!(countdown_seconds >= 0 && countdown_seconds <= settings::ds::kCountdownMaxSeconds))
        return fmt::format("The countdown must be between 0 and {} seconds.", settings::ds::kCountdownMaxSeconds);
    // An absent round count passes, and so does exactly kRoundsMax; one more is refused.
    if (rounds && *rounds > settings::ds::kRoundsMax)
        return fmt::format("A session can have at most {} rounds.", settings::ds::kRoundsMax);
    return std::nullopt;
}

// Returns the message of the first rule broken, or nothing when the pattern may be queued. A
// custom pattern must pass its own validation before its countdown and rounds are looked at.
std::optional<std::string> out_of_bounds(const zd::QueuedPattern& pattern) {
    if (const auto* custom = std::get_if<zd::CustomPattern>(&pattern)) {
        if (auto valid = custom->pattern.validate(); !valid) return std::move(valid.error());
        return out_of_bounds(custom->countdown_seconds, custom->rounds);
    }
    // What is not custom must be a BreathingPatternConfig holding Static or Playlist. A further
    // alternative in either variant needs a branch here, since std::get throws on a type the
    // variant does not hold.
    const auto& choice = std::get<settings::ds::BreathingPatternConfig>(pattern);
    if (const auto* fixed = std::get_if<settings::ds::BreathingPatternConfig::Static>(&choice))
        return out_of_bounds(fixed->countdown_seconds, fixed->rounds);
    // For a playlist only the countdown is checked, hence the empty round count.
    return out_of_bounds(std::get<settings::ds::BreathingPatternConfig::Playlist>(choice).countdown_seconds, std::nullopt);
}

}  // namespace

SessionResult show_main_breath_reminder(AppHandle app, std::optional<ReminderMode> reminder_mode) {
    return present(app, Reminder::BreathingPrompt, std::move(reminder_mode));
}

SessionResult show_micro_breath_reminder(AppHandle app, std::optional<ReminderMode> reminder_mode) {
    return present(app, Reminder::MicroBreath, std::move(reminder_mode));
}

// Presents the same BreathingPrompt reminder as show_main_breath_reminder; what sets the two apart
// is the pattern put in the queue beforehand.
SessionResult show_custom_breath_session(AppHandle app, zd::QueuedPattern breathing_pattern,
                                         std::optional<ReminderMode> reminder_mode) {
    // Checked before anything is touched: a refused pattern is neither queued nor presented, and
    // the client gets the reason as InvalidPattern.
    if (auto refused = out_of_bounds(breathing_pattern)) return std::unexpected(scheduler::InvalidPattern{std::move(*refused)});
    // Must come before present, so that the pattern is already waiting when the session is asked
    // for.
    stored<zd::NextBreathSessionQueue>(app_of(app)).fill(std::move(breathing_pattern));
    return present(app, Reminder::BreathingPrompt, std::move(reminder_mode));
}

settings::Settings get_settings(AppHandle app) { return base_settings(app_of(app)); }

// Merges the patch into the full current record and saves the whole of it, so a patch that names
// one field leaves the others as base_settings gave them. The result is that of the save.
Result<void> update_settings(AppHandle app, settings::ds::SettingsPatch patch) {
    auto& application = app_of(app);
    auto merged = std::move(patch).apply(base_settings(application));
    return settings::save_settings(application, merged);
}

// The flag given to with_store says whether success emits "data-changed": false for the reads here
// and for playlists, true for create, update and delete. A new writing tool must pass true, or
// open pages are not told.
Task<Result<std::vector<zd::BreathCyclePreset>>> list_breath_presets(AppHandle app) {
    return with_store<zd::PresetStore>(app, false, [](const auto& s) { return s->find_all(); });
}
Task<Result<zd::BreathCyclePreset>> get_breath_preset(AppHandle app, std::int32_t id) {
    // The id is captured by value because the lambda is run from the coroutine, possibly after
    // this function has returned.
    return with_store<zd::PresetStore>(app, false, [id](const auto& s) { return s->find_by_id(id); });
}
Task<Result<zd::BreathCyclePreset>> create_breath_preset(AppHandle app, zd::BreathCyclePresetCreatePayload preset) {
    // The lambda is mutable so that the payload can be moved out of its capture. That leaves the
    // capture spent, which is fine because with_store calls the operation once.
    return with_store<zd::PresetStore>(app, true, [p = std::move(preset)](const auto& s) mutable { return s->create(std::move(p)); });
}
// Takes a complete preset, the type get_breath_preset returns, and not a patch as
// update_custom_visualization does.
Task<Result<void>> update_breath_preset(AppHandle app, zd::BreathCyclePreset preset) {
    return with_store<zd::PresetStore>(app, true, [p = std::move(preset)](const auto& s) mutable { return s->update(std::move(p)); });
}
Task<Result<void>> delete_breath_preset(AppHandle app, std::int32_t id) {
    return with_store<zd::PresetStore>(app, true, [id](const auto& s) { return s->remove(id); });
}
Task<Result<std::vector<zd::Playlist>>> list_breath_playlists(AppHandle app) {
    return with_store<zd::PlaylistStore>(app, false, [](const auto& s) { return s->find_all(); });
}
Task<Result<zd::Playlist>> get_breath_playlist(AppHandle app, std::int32_t id) {
    return with_store<zd::PlaylistStore>(app, false, [id](const auto& s) { return s->find_by_id(id); });
}
Task<Result<zd::Playlist>> create_breath_playlist(AppHandle app, zd::PlaylistCreatePayload playlist) {
    return with_store<zd::PlaylistStore>(app, true, [p = std::move(playlist)](const auto& s) mutable { return s->create(std::move(p)); });
}
Task<Result<void>> update_breath_playlist(AppHandle app, zd::Playlist playlist) {
    return with_store<zd::PlaylistStore>(app, true, [p = std::move(playlist)](const auto& s) mutable { return s->update(std::move(p)); });
}
Task<Result<void>> delete_breath_playlist(AppHandle app, std::int32_t id) {
    return with_store<zd::PlaylistStore>(app, true, [id](const auto& s) { return s->remove(id); });
}

// ---- custom visualizations, display information and capabilities ----
// (Each operation is made into a named task before it is awaited: g++ 12 mishandles temporaries
// that live inside a co_await expression.)

Task<Result<std::vector<cv::CustomVisualizationSummary>>> list_custom_visualizations(AppHandle app) {
    // The call is qualified because the local variable hides the function of the same name within
    // its own initializer. The variable also keeps the service handle in the coroutine frame until
    // the awaited task is done.
    auto service = zeduv_lib::service<cv::CustomVisualizations>(app_of(app));
    auto task = service->list();
    co_return co_await std::move(task);
}

Task<Result<cv::CustomVisualization>> get_custom_visualization(AppHandle app, std::int32_t id) {
    auto service = zeduv_lib::service<cv::CustomVisualizations>(app_of(app));
    auto task = service->find_by_id(id);
    co_return co_await std::move(task);
}

Task<Result<cv::CustomVisualization>> create_custom_visualization(AppHandle app,
                                                                  cv::CustomVisualizationCreatePayload visualization) {
    auto& application = app_of(app);
    auto service = zeduv_lib::service<cv::CustomVisualizations>(application);
    // Nothing is emitted here, unlike in with_store: the service is given an EventSink for the
    // application instead, as it is for update and remove.
    auto task = service->create(ipc::EventSink(application), std::move(visualization));
    co_return co_await std::move(task);
}

Task<Result<cv::CustomVisualization>> update_custom_visualization(AppHandle app, std::int32_t id,
                                                                  cv::CustomVisualizationPatch patch) {
    auto& application = app_of(app);
    auto service = zeduv_lib::service<cv::CustomVisualizations>(application);
    auto task = service->update(ipc::EventSink(application), id, std::move(patch));
    co_return co_await std::move(task);
}

Task<Result<void>> delete_custom_visualization(AppHandle app, std::int32_t id) {
    auto& application = app_of(app);
    auto service = zeduv_lib::service<cv::CustomVisualizations>(application);
    auto task = service->remove(ipc::EventSink(application), id);
    co_return co_await std::move(task);
}

Task<Result<toolgate::ToolContent>> preview_custom_visualization(
    AppHandle app, std::optional<std::int32_t> id, std::optional<std::string> source,
    std::optional<zd::BreathCyclePattern> pattern, std::optional<std::uint32_t> width,
    std::optional<std::uint32_t> height, std::optional<cv::PreviewBackground> background,
    std::optional<cv::CounterOffset> counter_offset) {
    auto previewer = zeduv_lib::service<cv::VisualizationPreviewer>(app_of(app));
    // Filled by member name, so that neighbouring options of one type, such as width and height,
    // cannot change places unnoticed. Absent values stay absent, and whether id and source make a
    // usable pair is not checked here.
    cv::PreviewArguments arguments;
    arguments.id = id;
    arguments.source = std::move(source);
    arguments.pattern = pattern;
    arguments.width = width;
    arguments.height = height;
    arguments.background = background;
    arguments.counter_offset = counter_offset;
    auto task = previewer->preview(std::move(arguments));
    co_return co_await std::move(task);
}

Result<display_info::DisplayInfo> get_display_info(AppHandle app) { return display_info::get(app_of(app)); }

// Needs no handle, as the answer is not taken from the application's state.
sandbox::VisualizationCapabilities get_visualization_capabilities() { return sandbox::capabilities(); }

}  // namespace zeduv_lib::mcp
