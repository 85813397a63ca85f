/*
 * Defines the tools that a client can call and turns them into a list of definitions. Each tool is
 * a function here plus a row in a constant table, which holds its description, its argument names
 * and a pointer to the function that builds its definition; catalogue walks the table and calls
 * that pointer for each row. The functions reach the scheduler, stores and services through the
 * application handle. Store tools go through with_store, which locks, runs one operation and
 * announces changes, and settings tools share base_settings, so that reading and patching start
 * from the same record.
 */
#include "mcp/catalogue.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/awaitable.hpp>

#include "custom_visualizations/custom_visualizations.hpp"
#include "custom_visualizations/records.hpp"
#include "data/library.hpp"
#include "display_info/display_info.hpp"
#include "ipc/events.hpp"
#include "mcp/host.hpp"
#include "platform/fs/files.hpp"
#include "sandbox/capabilities.hpp"
#include "scheduler/scheduler.hpp"
#include "settings/app_host.hpp"
#include "settings/settings.hpp"
#include "state/state.hpp"
#include "toolgate/content.hpp"
#include "toolgate/dispatch.hpp"
#include "zeduv_data/data/breathing_patterns.hpp"
#include "zeduv_data/data/library_commands.hpp"
#include "zeduv_data/data/playlist.hpp"
#include "zeduv_data/data/queued_pattern.hpp"
#include "zeduv_data/settings/file.hpp"
#include "zeduv_data/settings/settings_patch.hpp"

namespace zeduv_lib::mcp {

namespace {

using scheduler::Reminder;
using scheduler::ReminderMode;
using toolgate::AppHandle;
using toolgate::ToolDef;
namespace zd = zeduv_data::data;
namespace cv = custom_visualizations;

// A tool function takes the application handle (except get_visualization_capabilities) and then
// its arguments; an optional argument is a std::optional. A coroutine runs on the run time, a
// plain function on the main thread under the runner's 30 s limit.
template <class T>
using Task = boost::asio::awaitable<T>;

// The three session tools end here and differ in the reminder they pass and in whether a pattern
// was queued first. An absent mode is handed on as absent, so the choice of a mode is left to the
// scheduler.
SessionResult present(const AppHandle& app, Reminder reminder, std::optional<ReminderMode> mode) {
    return service<scheduler::ReminderScheduler>(app_of(app))->present_now(reminder, std::nullopt, std::move(mode));
}

// The settings the tools start from: the file's record (repaired, as loading always does) when
// the file reads and parses. A file that is missing, unreadable or unparsable would load as the
// defaults, and a patch merged into them would reset every other section and switch off the
// server the client talks through; the live settings stand in for it then.
settings::Settings base_settings(platform::shell::App& app) {
    // The host gives the manager its access to the application, and both the path and the later
    // load go through it, so the file tested here is the one of the same host that is loaded
    // below.
    settings::AppSettingsHost host(app);
    const auto path = settings::Manager::path(host);
    auto text = platform::fs::read_file(path);
    // The parsed value is thrown away, since this test only decides which source to use. A file
    // that passes is still taken through Manager::load, because that gives the repaired record and
    // not the raw one.
    if (!text || !settings::ds::JsonCodec<settings::Settings>::parse(*text)) return settings::live_copy(app);
    return settings::Manager::load(host);
}

// One operation on a library store, its lock held for that operation only; a change is announced
// with "data-changed" once the lock is released. (A coroutine: it takes what it uses by value.)
template <class Store, class Op>
auto with_store(AppHandle app, bool announces, Op op)
    -> Task<Result<typename decltype(op(std::declval<const typename Store::Locked&>()))::value_type>> {
    // The handle is a parameter held by value, so it stays in the coroutine's frame and this
    // reference can be used after the wait for the lock.
    auto& application = app_of(app);
    // Kept as a local of its own, declared before the lock, so that it is destroyed after the lock
    // taken from it.
    const Store store = stored<Store>(application);
    using Value = typename decltype(op(std::declval<const typename Store::Locked&>()))::value_type;
    // Declared outside the block because it must outlive the lock: the result is filled in while
    // the store is held and read again for the announcement and the return.
    Result<Value> outcome;
    {
        // The lock ends with this block. Widening the block to take in the emit below would send
        // the event with the store still locked, and a listener that goes back to the store would
        // then have to wait for it.
        auto locked = co_await store.lock();
        auto done = op(locked);
        // A store error is reduced to its text here, so the tools give a message and not the
        // store's own error type. On success there are two cases: an operation without a value,
        // such as remove, leaves an empty success, and any other has its value moved out before
        // the lock goes.
        if (!done) outcome = std::unexpected(zd::RepositoryError(done.error()).text());
        else if constexpr (std::is_void_v<Value>) outcome = {};
        else outcome = std::move(*done);
    }
    // A failed operation announces nothing, and neither does one whose caller passed false, as the
    // list and get tools do.
    if (announces && outcome) ipc::emit(application, data::DataChanged{});
    co_return outcome;
}

// The countdown and rounds a session may have: the bounds the settings keep for the same fields.
// (An absurd value would keep the breathing page busy without end.)
std::optional<std::string> out_of_bounds(double countdown_seconds, std::optional<std::uint32_t> rounds) {
    // Written as a negated range and not as two "outside" tests so that NaN is refused too: every
    // comparison with NaN is false, so the inner condition fails and the negation holds. Both ends
    // are allowed, so 0 passes and -1 does not.
    if (!(countdown_seconds >= 0 && countdown_seconds <= settings::ds::kCountdownMaxSeconds))
        return fmt::format("The countdown must be between 0 and {} seconds.", settings::ds::kCountdownMaxSeconds);
    // An absent count passes, because there is nothing to compare; a count equal to the maximum
    // passes as well.
    if (rounds && *rounds > settings::ds::kRoundsMax)
        return fmt::format("A session can have at most {} rounds.", settings::ds::kRoundsMax);
    // An empty result means accepted, the reverse of the usual reading of an optional: callers
    // treat a present string as the refusal to report.
    return std::nullopt;
}

// Finds the countdown and rounds in whichever form the pattern takes and hands them to the
// overload above. A one-off custom pattern is the only form whose breath pattern is validated here
// as well.
std::optional<std::string> out_of_bounds(const zd::QueuedPattern& pattern) {
    if (const auto* custom = std::get_if<zd::CustomPattern>(&pattern)) {
        // The pattern's own validation comes first, so when both the pattern and the countdown are
        // wrong, the client hears about the pattern only.
        if (auto valid = custom->pattern.validate(); !valid) return std::move(valid.error());
        return out_of_bounds(custom->countdown_seconds, custom->rounds);
    }
    // std::get throws when the variant holds something else, so this relies on the custom form
    // having been dealt with above. A new alternative in either variant needs its own branch
    // before the matching std::get.
    const auto& choice = std::get<settings::ds::BreathingPatternConfig>(pattern);
    if (const auto* fixed = std::get_if<settings::ds::BreathingPatternConfig::Static>(&choice))
        return out_of_bounds(fixed->countdown_seconds, fixed->rounds);
    // For a playlist only the countdown is checked; no round count is passed on, so the rounds
    // test is skipped.
    return out_of_bounds(std::get<settings::ds::BreathingPatternConfig::Playlist>(choice).countdown_seconds,
                         std::nullopt);
}

// ---- the tool functions, one per tool and named after it ----

SessionResult show_main_breath_reminder(AppHandle app, std::optional<ReminderMode> reminder_mode) {
    // Nothing is queued here, unlike in show_custom_breath_session, although both present the same
    // kind of reminder.
    return present(app, Reminder::BreathingPrompt, std::move(reminder_mode));
}

SessionResult show_micro_breath_reminder(AppHandle app, std::optional<ReminderMode> reminder_mode) {
    return present(app, Reminder::MicroBreath, std::move(reminder_mode));
}

SessionResult show_custom_breath_session(AppHandle app, zd::QueuedPattern breathing_pattern,
                                         std::optional<ReminderMode> reminder_mode) {
    // The check must come before the queue is filled: a refused pattern then never gets into the
    // queue, where a later session could pick it up.
    if (auto refused = out_of_bounds(breathing_pattern))
        return std::unexpected(scheduler::InvalidPattern{std::move(*refused)});
    // Filled before the session is presented, because the pages fetch the pattern with the
    // pop_queued_breathing_pattern command, which takes from this queue. In the other order a page
    // could ask before the pattern is there.
    stored<zd::NextBreathSessionQueue>(app_of(app)).fill(std::move(breathing_pattern));
    return present(app, Reminder::BreathingPrompt, std::move(reminder_mode));
}

// Gives the record that apply_patch merges into, so a client that reads a section, edits it and
// sends it back works from the same source, even when the file cannot be used and the live
// settings stand in.
settings::Settings get_settings(AppHandle app) { return base_settings(app_of(app)); }

// Merges the patch into the base and saves the result, unless it changes nothing: then the file is
// left alone and nothing is applied or announced. Answers whether the settings changed.
Result<bool> apply_patch(platform::shell::App& app, settings::ds::SettingsPatch patch) {
    // The base is kept unchanged beside the merged copy because the comparison below needs both.
    const settings::Settings base = base_settings(app);
    const settings::Settings merged = std::move(patch).apply(base);
    // The records are compared in their JSON form, so a patch that repeats the present values
    // counts as no change. A field that is not written to JSON would not be noticed here.
    if (platform::json::to_value(merged) == platform::json::to_value(base)) return false;
    // The merged record is saved as a whole, and a refusal comes back as the error, which is
    // distinct from the false that means there was nothing to save.
    if (auto saved = settings::save_settings(app, merged); !saved) return std::unexpected(std::move(saved.error()));
    return true;
}

// The signature the tool's schemas come from; its handler is `define_update_settings`'s.
Result<void> update_settings(AppHandle app, settings::ds::SettingsPatch patch) {
    // Goes through the same apply_patch as the real handler but drops the changed flag, since this
    // signature has no value to return it in.
    auto changed = apply_patch(app_of(app), std::move(patch));
    if (!changed) return std::unexpected(std::move(changed.error()));
    return {};
}

// The members of `given` (the patch as the client sent it) that reading it passed over, as dotted
// paths in the order of their names: members that no section has (a typo), and the sections this
// tool cannot change. `read` is the patch as read, written back.
void passed_over(const nlohmann::json& given, const nlohmann::json& read, const std::string& path,
                 std::vector<std::string>& out) {
    // Only pairs of objects are compared member by member. At an array, a plain value or a null on
    // either side the walk stops, so members of objects inside an array are not reported.
    if (!given.is_object() || !read.is_object()) return;
    for (const auto& [key, value] : given.items()) {
        // The top level has an empty path and gets no dot. Given {"a":{"b":1,"x":2},"c":3} and
        // read {"a":{"b":1}}, "a" is found and entered, "a.x" is reported from inside it, and then
        // "c" at the top.
        const std::string at = path.empty() ? key : path + "." + key;
        // The test is for the presence of the name and not for its value, so a value that reading
        // altered is not reported. A missing member is reported once with its own path, and
        // nothing below it is listed.
        const auto found = read.find(key);
        if (found == read.end()) out.push_back(at);
        else passed_over(value, *found, at, out);
    }
}

// This and the other plain store tools are not coroutines: they return with_store's task directly.
// That works because with_store takes the handle and the operation by value, so nothing in the
// task refers to this function's locals, which are gone before it runs.
Task<Result<std::vector<zd::BreathCyclePreset>>> list_breath_presets(AppHandle app) {
    return with_store<zd::PresetStore>(app, false, [](const auto& s) { return s->find_all(); });
}
// The id is captured by value for the same reason; a reference to the parameter would dangle once
// this function returns.
Task<Result<zd::BreathCyclePreset>> get_breath_preset(AppHandle app, std::int32_t id) {
    return with_store<zd::PresetStore>(app, false, [id](const auto& s) { return s->find_by_id(id); });
}
Task<Result<zd::BreathCyclePreset>> create_breath_preset(AppHandle app, zd::BreathCyclePresetCreatePayload preset) {
    // The lambda has to be mutable, since a capture is const otherwise and the move would turn
    // into a copy. It gives its payload away, so it can be called once only, which is all that
    // with_store does.
    return with_store<zd::PresetStore>(
        app, true, [p = std::move(preset)](const auto& s) mutable { return s->create(std::move(p)); });
}
Task<Result<void>> update_breath_preset(AppHandle app, zd::BreathCyclePreset preset) {
    return with_store<zd::PresetStore>(
        app, true, [p = std::move(preset)](const auto& s) mutable { return s->update(std::move(p)); });
}
Task<Result<void>> delete_breath_preset(AppHandle app, std::int32_t id) {
    // The true makes a successful removal send the event; the error of a refused one goes to the
    // client as text and nothing is sent.
    return with_store<zd::PresetStore>(app, true, [id](const auto& s) { return s->remove(id); });
}
Task<Result<std::vector<zd::Playlist>>> list_breath_playlists(AppHandle app) {
    return with_store<zd::PlaylistStore>(app, false, [](const auto& s) { return s->find_all(); });
}
Task<Result<zd::Playlist>> get_breath_playlist(AppHandle app, std::int32_t id) {
    return with_store<zd::PlaylistStore>(app, false, [id](const auto& s) { return s->find_by_id(id); });
}
Task<Result<zd::Playlist>> create_breath_playlist(AppHandle app, zd::PlaylistCreatePayload playlist) {
    return with_store<zd::PlaylistStore>(
        app, true, [p = std::move(playlist)](const auto& s) mutable { return s->create(std::move(p)); });
}
// Only the store operation happens here. Unlike the delete below, an update does not go on to the
// settings, as the playlist they may name still exists.
Task<Result<void>> update_breath_playlist(AppHandle app, zd::Playlist playlist) {
    return with_store<zd::PlaylistStore>(
        app, true, [p = std::move(playlist)](const auto& s) mutable { return s->update(std::move(p)); });
}
// The settings never name a playlist that does not exist: when they played this one, they fall back
// to the built-in default preset (saved and announced).
Task<Result<void>> delete_breath_playlist(AppHandle app, std::int32_t id) {
    // This tool is a coroutine, unlike its neighbours, because it has more to do after the store
    // operation. The handle is copied into the task and not moved, as it is needed again for the
    // repair.
    auto task = with_store<zd::PlaylistStore>(app, true, [id](const auto& s) { return s->remove(id); });
    auto outcome = co_await std::move(task);
    // By now with_store has released the playlist store and sent its own event. The repair runs
    // only after a successful removal, since after a failed one the settings may still rightly
    // name the playlist.
    if (outcome) data::repair_settings_references(app_of(app), true);
    co_return outcome;
}

// ---- custom visualizations, display information and capabilities ----
// (Each operation is made into a named task before it is awaited: g++ 12 mishandles temporaries
// that live inside a co_await expression.)

Task<Result<std::vector<cv::CustomVisualizationSummary>>> list_custom_visualizations(AppHandle app) {
    // The service is kept in a local, and so in the coroutine's frame, until the awaited call has
    // finished. The other visualization tools follow the same pattern.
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
    // No event is sent from this function, in contrast to the store tools. The service gets an
    // EventSink instead, through which it can send events from its own work without having the
    // whole application. Update and delete do the same.
    auto task = service->create(ipc::EventSink(application), std::move(visualization));
    co_return co_await std::move(task);
}

Task<Result<cv::CustomVisualization>> update_custom_visualization(AppHandle app, std::int32_t id,
                                                                  cv::CustomVisualizationPatch patch) {
    auto& application = app_of(app);
    auto service = zeduv_lib::service<cv::CustomVisualizations>(application);
    // The id travels beside the patch and not inside it, which is why this tool has two named
    // arguments where the preset and playlist updates have one.
    auto task = service->update(ipc::EventSink(application), id, std::move(patch));
    co_return co_await std::move(task);
}

Task<Result<void>> delete_custom_visualization(AppHandle app, std::int32_t id) {
    auto& application = app_of(app);
    auto service = zeduv_lib::service<cv::CustomVisualizations>(application);
    auto task = service->remove(ipc::EventSink(application), id);
    co_return co_await std::move(task);
}

// The parameters are matched by position with the names in this tool's row, so the two orders must
// change together. Width and height have the same type, so swapping them in one place would still
// compile and quietly exchange the values.
Task<Result<toolgate::ToolContent>> preview_custom_visualization(AppHandle app, std::optional<std::int32_t> id,
                                                                 std::optional<std::string> source,
                                                                 std::optional<zd::BreathCyclePattern> pattern,
                                                                 std::optional<std::uint32_t> width,
                                                                 std::optional<std::uint32_t> height,
                                                                 std::optional<cv::PreviewBackground> background,
                                                                 std::optional<cv::CounterOffset> counter_offset) {
    auto previewer = zeduv_lib::service<cv::VisualizationPreviewer>(app_of(app));
    // Filled by member name and not by position, which keeps neighbours of the same type apart.
    // Nothing is checked here: absent values stay absent, and deciding between an id and a source
    // is left to the previewer. No EventSink is passed.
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

// Takes no application handle, so its answer cannot depend on the state of the running
// application.
sandbox::VisualizationCapabilities get_visualization_capabilities() { return sandbox::capabilities(); }

// ---- the catalogue ----

struct Tool;
// Declared ahead of the table because the update_settings row takes its address, while its body
// comes after the table. Tool is declared first only so that it can appear in this signature.
ToolDef define_update_settings(const Tool& row);

// One tool: what a client sees of it, the names of its function's arguments after the
// application handle, and the definition made from both.
struct Tool {
    toolgate::ToolInfo info;
    // Rows with fewer than eight names leave the remaining slots empty, and define_tool reads only
    // as many as it was made for. The longest row uses seven; a ninth name would not compile until
    // the array grows.
    std::array<std::string_view, 8> args{};
    // A plain function pointer hides the type of each tool function, which lets tools with quite
    // different signatures share one constant array.
    ToolDef (*define)(const Tool&);
};

// N is the number of names the row really holds. It has to be a template argument, because the
// names are spread into separate call arguments at compile time.
template <auto Fn, std::size_t N>
ToolDef define_tool(const Tool& row) {
    // The lambda is called at once, only to get the indices 0 to N-1 as a pack. For
    // update_custom_visualization N is 2, so args[0] "id" and args[1] "patch" are passed on; for
    // get_settings N is 0 and only the info is.
    return [&]<std::size_t... I>(std::index_sequence<I...>) { return toolgate::define<Fn>(row.info, row.args[I]...); }
    (std::make_index_sequence<N>{});
}

// The row of the tool function `Fn`; a name per argument (checked when the definition compiles).
template <auto Fn, class... Names>
constexpr Tool tool(toolgate::ToolInfo info, Names... args) {
    // Counting the names here keeps N and the array in step, which a row written by hand, such as
    // the one for update_settings, has to do for itself.
    return {info, {std::string_view(args)...}, &define_tool<Fn, sizeof...(Names)>};
}

// Every tool, in the order of registration and of every listing.
constexpr Tool kTools[] = {
    tool<&show_main_breath_reminder>(
        {.name = "show_main_breath_reminder",
         .title = "Start main breath session",
         .description = "Starts a guided breathwork session in the zeduv app with the user's main\n"
                        "breath preset or playlist from the settings."},
        "reminderMode"),
    tool<&show_micro_breath_reminder>(
        {.name = "show_micro_breath_reminder",
         .title = "Show micro breath reminder",
         .description = "Shows a short micro breath reminder in the zeduv app, with the preset\n"
                        "configured for micro reminders."},
        "reminderMode"),
    tool<&show_custom_breath_session>(
        {.name = "show_custom_breath_session",
         .title = "Start custom breath session",
         .description = "Starts a breathwork session in the zeduv app with a stored preset or\n"
                        "playlist, or a one-off custom pattern, without changing the settings."},
        "breathingPattern", "reminderMode"),
    tool<&get_settings>({.name = "get_settings",
                         .title = "Get settings",
                         .description = "Gets the user's zeduv app settings: breath pattern, reminder schedule,\n"
                                        "micro reminders, auto pause, visuals and more.",
                         .read_only_hint = true}),
    {{.name = "update_settings",
      .title = "Update settings",
      .description = "Updates the user's zeduv app settings. Only the sections given change, and\n"
                     "each given section is replaced whole, so get_settings first when changing\n"
                     "part of one.",
      .idempotent_hint = true},
     {"settings"},
     &define_update_settings},
    tool<&list_breath_presets>({.name = "list_breath_presets",
                                .title = "List breath presets",
                                .description = "Lists the breath pattern presets in the zeduv app, builtin and custom.",
                                .read_only_hint = true}),
    tool<&get_breath_preset>({.name = "get_breath_preset",
                              .title = "Get breath preset",
                              .description = "Gets a breath pattern preset in the zeduv app by id.",
                              .read_only_hint = true},
                             "id"),
    tool<&create_breath_preset>({.name = "create_breath_preset",
                                 .title = "Create breath preset",
                                 .description = "Creates a custom breath pattern preset in the zeduv app.",
                                 .idempotent_hint = false},
                                "preset"),
    tool<&update_breath_preset>(
        {.name = "update_breath_preset",
         .title = "Update breath preset",
         .description = "Updates a custom breath pattern preset in the zeduv app, replacing all its\n"
                        "fields. Builtin presets are read-only.",
         .idempotent_hint = true},
        "preset"),
    tool<&delete_breath_preset>(
        {.name = "delete_breath_preset",
         .title = "Delete breath preset",
         .description = "Deletes a custom breath pattern preset in the zeduv app. Builtin presets,\n"
                        "and presets used by the settings or a playlist, can't be deleted.",
         .destructive_hint = true,
         .idempotent_hint = true},
        "id"),
    tool<&list_breath_playlists>({.name = "list_breath_playlists",
                                  .title = "List breath playlists",
                                  .description = "Lists the breath pattern playlists in the zeduv app.",
                                  .read_only_hint = true}),
    tool<&get_breath_playlist>({.name = "get_breath_playlist",
                                .title = "Get breath playlist",
                                .description = "Gets a breath pattern playlist in the zeduv app by id.",
                                .read_only_hint = true},
                               "id"),
    tool<&create_breath_playlist>(
        {.name = "create_breath_playlist",
         .title = "Create breath playlist",
         .description = "Creates a breath pattern playlist in the zeduv app. Each section runs a\n"
                        "preset, by preset id, for a number of rounds.",
         .idempotent_hint = false},
        "playlist"),
    tool<&update_breath_playlist>(
        {.name = "update_breath_playlist",
         .title = "Update breath playlist",
         .description = "Updates a breath pattern playlist in the zeduv app, replacing all its\n"
                        "fields. The sections given replace all existing sections.",
         .idempotent_hint = true},
        "playlist"),
    tool<&delete_breath_playlist>({.name = "delete_breath_playlist",
                                   .title = "Delete breath playlist",
                                   .description = "Deletes a breath pattern playlist in the zeduv app.",
                                   .destructive_hint = true,
                                   .idempotent_hint = true},
                                  "id"),
    tool<&list_custom_visualizations>({.name = "list_custom_visualizations",
                                       .title = "List custom visualizations",
                                       .description =
                                           "Lists the custom breathing visualizations in the zeduv app, without their\n"
                                           "source. Each has its last runtime error, if any.",
                                       .read_only_hint = true}),
    tool<&get_custom_visualization>(
        {.name = "get_custom_visualization",
         .title = "Get custom visualization",
         .description = "Gets a custom breathing visualization in the zeduv app by id, with its\n"
                        "module source and its last runtime error (null when the current revision\n"
                        "has not failed).",
         .read_only_hint = true},
        "id"),
    tool<&create_custom_visualization>(
        {.name = "create_custom_visualization",
         .title = "Create custom visualization",
         .description = "Creates a custom breathing visualization in the zeduv app from an ES\n"
                        "module run in a sandboxed worker:\n"
                        "`export default function create({ canvas, size, THREE })` returning\n"
                        "`{ render(sequences, state, canvas, session), resize(size), dispose() }`.\n"
                        "Read the zeduv custom-visualizations skill for the full API, workflow and\n"
                        "examples, and check the module with `preview_custom_visualization` first.",
         .idempotent_hint = false},
        "visualization"),
    tool<&update_custom_visualization>(
        {.name = "update_custom_visualization",
         .title = "Update custom visualization",
         .description = "Updates a custom breathing visualization in the zeduv app. Only the patch\n"
                        "fields given change. Open windows reload it right away and its last error\n"
                        "is cleared.",
         .idempotent_hint = true},
        "id", "patch"),
    tool<&delete_custom_visualization>(
        {.name = "delete_custom_visualization",
         .title = "Delete custom visualization",
         .description = "Deletes a custom breathing visualization in the zeduv app. The\n"
                        "visualization selected in the settings can't be deleted; select another\n"
                        "one first.",
         .destructive_hint = true,
         .idempotent_hint = true},
        "id"),
    tool<&preview_custom_visualization>(
        {.name = "preview_custom_visualization",
         .title = "Preview custom visualization",
         .description = "Renders a custom breathing visualization off screen, without changing the\n"
                        "settings or showing anything to the user, and returns snapshots of one\n"
                        "breath cycle as images plus any error and render timings. Pass `id` for a\n"
                        "saved visualization or `source` for a draft. With `counterOffset`, or for\n"
                        "a saved visualization with `show_counter` on, a cross-hair marks where the\n"
                        "app draws the phase countdown. Use it to check your work before creating\n"
                        "or updating; see the zeduv custom-visualizations skill.",
         .read_only_hint = true},
        "id", "source", "pattern", "width", "height", "background", "counterOffset"),
    tool<&get_display_info>({.name = "get_display_info",
                             .title = "Get display info",
                             .description =
                                 "Gets the user's displays and the sizes custom visualizations render at on\n"
                                 "each.",
                             .read_only_hint = true}),
    tool<&get_visualization_capabilities>(
        {.name = "get_visualization_capabilities",
         .title = "Get visualization capabilities",
         .description = "Gets what custom visualization modules can use in this version of Zeduv:\n"
                        "the API version, and the libraries `requires` can name with their\n"
                        "versions, context keys, exports and deliberately unavailable exports. Call\n"
                        "it before writing a module; older versions of Zeduv don't have this tool\n"
                        "and only offer `three`.",
         .read_only_hint = true}),
};

// update_settings as its function defines it, with a handler that also tells the client which
// members of its patch were passed over: the answer is null as long as there are none.
ToolDef define_update_settings(const Tool& row) {
    // The description and schemas come from update_settings by the usual route, and only the
    // handler is replaced below. The 1 must match the single name in the row, as this call
    // bypasses the helper that counts them.
    ToolDef def = define_tool<&update_settings, 1>(row);
    def.handler = [](AppHandle app, toolgate::ArgMap args) {
        // The work is wrapped in a body and not done at once, because the settings are to be read,
        // merged and saved on the main thread, whichever thread calls the handler.
        toolgate::MainThreadBody body = [](AppHandle app, toolgate::ArgMap args) -> toolgate::ToolOutcome {
            auto patch = toolgate::extract<settings::ds::SettingsPatch>(
                toolgate::CallContext{.app = app, .args = args, .tool = "update_settings"}, "settings");
            // A patch that cannot be read ends the call here with the extraction's error, before
            // any settings are loaded or saved.
            if (!patch) return std::unexpected(std::move(patch.error()));
            std::vector<std::string> ignored;
            // Writing the patch back to JSON shows which members were understood; what the client
            // sent is then compared with that. This has to happen before the patch is moved into
            // apply_patch on the next line.
            passed_over(args.at("settings"), platform::json::to_value(*patch), "", ignored);
            auto changed = apply_patch(app_of(app), std::move(*patch));
            // A failed save takes precedence over the ignored members: the client gets the error
            // alone, put into the same form that a failing Result<void> has.
            if (!changed) return toolgate::into_value(Result<void>(std::unexpected(std::move(changed.error()))));
            if (ignored.empty()) return toolgate::ToolValue(nullptr);
            std::string names;
            // The separator goes in front of every name but the first, so "a.x" and "c" come out
            // as `a.x`, `c`.
            for (const auto& name : ignored) names += fmt::format("{}`{}`", names.empty() ? "" : ", ", name);
            // Ignored members do not fail the call, and the rest of the patch is still applied.
            // With one good section and one unknown name the text begins with "Saved."; with only
            // an unknown name the merge changes nothing and it begins with "Nothing changed."
            return toolgate::into_value(toolgate::ToolContent{}.text(
                fmt::format("{} Ignored, as the settings have no such member or this tool can't change it: {}.",
                            *changed ? "Saved." : "Nothing changed.", names)));
        };
        // The handle and arguments are moved along with the body, which receives them as its own
        // parameters, so it captures nothing that could go out of scope before it runs.
        return toolgate::run_on_main_thread(std::move(app), std::move(args), std::move(body));
    };
    return def;
}

}  // namespace

// Builds a new list on each call, in table order. A row is passed to its own define pointer
// because that is a plain function with no access to the row otherwise; adding a tool therefore
// takes only its function and a new row.
std::vector<ToolDef> catalogue() {
    std::vector<ToolDef> tools;
    tools.reserve(std::size(kTools));
    for (const auto& row : kTools) tools.push_back(row.define(row));
    return tools;
}

}  // namespace zeduv_lib::mcp
