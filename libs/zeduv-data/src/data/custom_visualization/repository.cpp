/*
 * Stores custom visualizations in one SQLite table and wraps several of the operations as
 * coroutine commands. A command takes the store's lock in an inner block, runs one repository
 * method and lets go before it logs or notifies; the method locks the shared connection for its
 * SQL. Failures travel as `RepositoryError` and become text in the command. The revision ties an
 * error to the version that caused it: `update` raises it and drops the stored error, while
 * `set_error` and `clear_error` take effect just when the revision they are given is still the
 * stored one.
 */
#include "zeduv_data/data/custom_visualization/repository.hpp"

#include <fmt/format.h>

#include "platform/calendar/sql.hpp"
#include "platform/log/log.hpp"

namespace zeduv_data::data::custom_visualization {

namespace sqlite = platform::sqlite;
namespace cal = platform::calendar;
namespace log = platform::log;

namespace {

// `from_row` reads the result by position, so the order of `kFullColumns` is part of its contract.
std::string select_by_id() { return fmt::format("SELECT {} FROM custom_visualization WHERE id = ?1", kFullColumns); }

// The one row of a statement read with `read`; no row is NotFound(id).
template <class T, class Read>
RepositoryResult<T> single_row(sqlite::Statement& stmt, std::int32_t id, Read read) {
    // Steps once and leaves the statement on its row. A caller that goes on to use the connection
    // has to finish or drop the statement first.
    auto step = stmt.step();
    if (!step) return std::unexpected(RepositoryError::storage(step.error()));
    if (!*step) return std::unexpected(RepositoryError::not_found(id));
    auto value = read(stmt);
    if (!value) return std::unexpected(RepositoryError::storage(value.error()));
    return std::move(*value);
}

// Checks the members of a create payload or patch in the rules' order; a given colour comes back
// normalised (none for "").
RepositoryResult<std::optional<std::optional<std::string>>> check(const std::optional<std::string>& name,
                                                                  const std::optional<std::string>& description,
                                                                  const std::optional<std::string>& source,
                                                                  const std::optional<CounterOffset>& offset,
                                                                  const std::optional<std::string>& colour) {
    // Absent members are skipped, so a patch is checked just for what it changes. The first rule
    // that fails decides the error, even if later members are wrong too.
    if (name)
        if (auto ok = validate_name(*name); !ok) return std::unexpected(ok.error());
    if (description)
        if (auto ok = validate_description(*description); !ok) return std::unexpected(ok.error());
    if (source)
        if (auto ok = validate_source(*source); !ok) return std::unexpected(ok.error());
    if (offset)
        if (auto ok = validate_counter_offset(*offset); !ok) return std::unexpected(ok.error());
    // The two levels of optional keep three cases apart: outer empty, no colour was given; outer
    // set and inner empty, "" was given and asks for the default; both set, a colour to store.
    if (!colour) return std::optional<std::optional<std::string>>();
    auto parsed = parse_counter_color(*colour);
    if (!parsed) return std::unexpected(parsed.error());
    return std::optional(std::move(*parsed));
}

}  // namespace

// `settings` may be null; `remove` then skips its in-use check.
CustomVisualizationRepository::CustomVisualizationRepository(SharedConnection conn,
                                                             settings::SharedSettingsAccess settings)
    : conn_(std::move(conn)), settings_(std::move(settings)) {}

RepositoryResult<CustomVisualization> CustomVisualizationRepository::find_by_id(std::int32_t id) const {
    // Declared before the statement so that it is destroyed after it: the connection is still held
    // when the statement goes away.
    auto conn = conn_.lock();
    auto stmt = conn->prepare(select_by_id());
    if (!stmt) return std::unexpected(RepositoryError::storage(stmt.error()));
    if (auto bound = stmt->bind(1, id); !bound) return std::unexpected(RepositoryError::storage(bound.error()));
    return single_row<CustomVisualization>(*stmt, id, from_row);
}

RepositoryResult<std::vector<CustomVisualizationSummary>> CustomVisualizationRepository::list() const {
    auto conn = conn_.lock();
    // NOCASE ignores the case of ASCII letters, and the id settles ties, so the order is the same
    // on each call: "Box" with id 3 comes before "box" with id 7.
    auto stmt = conn->prepare(
        fmt::format("SELECT {} FROM custom_visualization ORDER BY name COLLATE NOCASE, id", kSummaryColumns));
    if (!stmt) return std::unexpected(RepositoryError::storage(stmt.error()));
    std::vector<CustomVisualizationSummary> out;
    for (;;) {
        auto step = stmt->step();
        if (!step) return std::unexpected(RepositoryError::storage(step.error()));
        if (!*step) break;
        // One unreadable row fails the whole list, so the caller gets the complete list or an
        // error, not a part of it.
        auto row = summary_from_row(*stmt);
        if (!row) return std::unexpected(RepositoryError::storage(row.error()));
        out.push_back(std::move(*row));
    }
    return out;
}

RepositoryResult<CustomVisualization> CustomVisualizationRepository::create(CustomVisualizationCreatePayload p) const {
    // Runs before the lock is taken and before the members are moved out below. The plain strings
    // become temporary optionals for the call, so `p` is still whole afterwards.
    auto colour = check(p.name, p.description, p.source, p.counter_offset, p.counter_color);
    if (!colour) return std::unexpected(colour.error());

    CustomVisualization v;
    v.name = std::move(p.name);
    v.description = std::move(p.description);
    v.source = std::move(p.source);
    v.show_counter = p.show_counter;
    v.counter_offset = p.counter_offset.value_or(CounterOffset{});
    // For a new row "not given" and "" mean the same, so both levels collapse to no colour.
    v.counter_color = colour->value_or(std::nullopt);
    v.revision = 1;
    // One reading of the clock serves both times, just as ?8 is used twice in the statement, so a
    // new row has equal times.
    v.created_at = v.updated_at = Instant::now();
    const std::string now = cal::db_text(v.created_at);

    auto conn = conn_.lock();
    auto inserted = conn->execute(
        "INSERT INTO custom_visualization (name, description, source, show_counter, counter_offset_x, "
        "counter_offset_y, counter_color, revision, created_at, updated_at)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, ?8, ?8)",
        std::string_view(v.name), std::string_view(v.description), std::string_view(v.source),
        std::int64_t{v.show_counter ? 1 : 0}, v.counter_offset.x, v.counter_offset.y, v.counter_color,
        std::string_view(now));
    if (!inserted) return std::unexpected(RepositoryError::storage(inserted.error()));
    // Has to be read while the connection is still locked, because another insert on it would
    // replace the value.
    auto id = conn->last_insert_id32();
    if (!id) return std::unexpected(RepositoryError::storage(id.error()));
    v.id = *id;
    // Built from the values just written, not read back. `last_error` is empty here and is not set
    // by the insert either.
    return v;
}

RepositoryResult<CustomVisualization> CustomVisualizationRepository::update(std::int32_t id,
                                                                            CustomVisualizationPatch patch) const {
    // Done before the transaction begins, so a refused patch never touches the database.
    auto colour = check(patch.name, patch.description, patch.source, patch.counter_offset, patch.counter_color);
    if (!colour) return std::unexpected(colour.error());

    auto conn = conn_.lock();
    // The read and the write share one transaction, so the revision is raised from the row that
    // was actually read. DEFERRED takes no database lock until the first statement needs one.
    if (auto begun = conn->execute_batch("BEGIN DEFERRED"); !begun)
        return std::unexpected(RepositoryError::storage(begun.error()));
    // SQLite ends the transaction itself after some errors, and a ROLLBACK outside a transaction
    // would fail, hence the question first. The result of the rollback is dropped so that the
    // caller sees the original error.
    auto fail = [&](RepositoryError error) -> RepositoryResult<CustomVisualization> {
        if (conn->in_transaction()) (void)conn->execute_batch("ROLLBACK");
        return std::unexpected(std::move(error));
    };

    // The lambda bounds the life of the SELECT. It is left standing on its row, and if it were
    // still open at the COMMIT it would keep its read going past the end of the transaction.
    RepositoryResult<CustomVisualization> stored = [&]() -> RepositoryResult<CustomVisualization> {
        auto stmt = conn->prepare(select_by_id());
        if (!stmt) return std::unexpected(RepositoryError::storage(stmt.error()));
        if (auto bound = stmt->bind(1, id); !bound) return std::unexpected(RepositoryError::storage(bound.error()));
        return single_row<CustomVisualization>(*stmt, id, from_row);
    }();
    if (!stored) return fail(stored.error());

    CustomVisualization v = std::move(*stored);
    // Members that the patch leaves out keep their stored values. An empty patch still goes
    // through the steps below, so it raises the revision and clears the error.
    if (patch.name) v.name = std::move(*patch.name);
    if (patch.description) v.description = std::move(*patch.description);
    if (patch.source) v.source = std::move(*patch.source);
    if (patch.show_counter) v.show_counter = *patch.show_counter;
    if (patch.counter_offset) v.counter_offset = *patch.counter_offset;
    // Tests the outer level alone: without a colour in the patch "#abc" stays, while "" puts an
    // empty value here and returns to the default.
    if (*colour) v.counter_color = std::move(**colour);
    // Reports about the earlier version stop matching from here on: with 4 raised to 5, an error
    // reported for revision 4 is ignored by `set_error`.
    v.revision += 1;
    // Mirrors the NULL in the statement below, so the record returned agrees with the stored row.
    v.last_error.reset();
    v.updated_at = Instant::now();
    const std::string now = cal::db_text(v.updated_at);

    auto written = conn->execute(
        "UPDATE custom_visualization\n"
        "SET name = ?1, description = ?2, source = ?3, show_counter = ?4, counter_offset_x = ?5, "
        "counter_offset_y = ?6,\n"
        "counter_color = ?7, revision = ?8, last_error = NULL, updated_at = ?9\n"
        "WHERE id = ?10",
        std::string_view(v.name), std::string_view(v.description), std::string_view(v.source),
        std::int64_t{v.show_counter ? 1 : 0}, v.counter_offset.x, v.counter_offset.y, v.counter_color, v.revision,
        std::string_view(now), id);
    // The number of changed rows is not looked at, because the row was found in this same
    // transaction.
    if (!written) return fail(RepositoryError::storage(written.error()));
    // A COMMIT can fail and leave the transaction open, for instance when the database is busy.
    // Going through `fail` rolls it back, so the shared connection is free for the next BEGIN.
    if (auto committed = conn->execute_batch("COMMIT"); !committed)
        return fail(RepositoryError::storage(committed.error()));
    return v;
}

namespace {

// Changes one column and returns the row as it is afterwards. RETURNING gives no row for an
// unknown id, which `single_row` turns into NotFound without a second query. `set` is pasted into
// the SQL and must be a column name from the code, never input; `value` is bound. The caller
// already holds the connection. The revision and the stored error stay as they are.
RepositoryResult<CustomVisualizationSummary> update_returning(SharedConnection::Guard& conn, std::string_view set,
                                                              std::int32_t id, auto value) {
    const std::string now = cal::db_text(Instant::now());
    auto stmt =
        conn->prepare(fmt::format("UPDATE custom_visualization SET {} = ?1, updated_at = ?2 WHERE id = ?3 "
                                  "RETURNING {}",
                                  set, kSummaryColumns));
    if (!stmt) return std::unexpected(RepositoryError::storage(stmt.error()));
    if (auto bound = stmt->bind_all(value, std::string_view(now), id); !bound)
        return std::unexpected(RepositoryError::storage(bound.error()));
    auto row = single_row<CustomVisualizationSummary>(*stmt, id, summary_from_row);
    // Finishes the statement so that its change is complete before the lock is released.
    if (row) {
        auto rest = stmt->step();
        if (!rest) return std::unexpected(RepositoryError::storage(rest.error()));
    }
    return row;
}

}  // namespace

RepositoryResult<CustomVisualizationSummary> CustomVisualizationRepository::rename(std::int32_t id,
                                                                                   std::string name) const {
    if (auto ok = validate_name(name); !ok) return std::unexpected(ok.error());
    auto conn = conn_.lock();
    // The view points into the parameter `name`, which outlives the call that binds it.
    return update_returning(conn, "name", id, std::string_view(name));
}

RepositoryResult<CustomVisualizationSummary> CustomVisualizationRepository::set_show_counter(std::int32_t id,
                                                                                             bool show_counter) const {
    auto conn = conn_.lock();
    return update_returning(conn, "show_counter", id, std::int64_t{show_counter ? 1 : 0});
}

RepositoryResult<void> CustomVisualizationRepository::remove(std::int32_t id) const {
    // Asked before the connection is locked, so the settings lookup does not run under that lock.
    // A visualization that is currently selected is refused with InUse, before it is known whether
    // its row exists.
    if (settings_ && settings_->selected_custom_visualization_id() == id)
        return std::unexpected(RepositoryError::in_use(id));
    auto conn = conn_.lock();
    auto deleted = conn->execute("DELETE FROM custom_visualization WHERE id = ?1", id);
    if (!deleted) return std::unexpected(RepositoryError::storage(deleted.error()));
    // A DELETE that matches nothing still succeeds, so the count is what reveals an unknown id. It
    // has to be read before the lock is released, as the next change on the connection overwrites
    // it.
    if (conn->changes() == 0) return std::unexpected(RepositoryError::not_found(id));
    return {};
}

RepositoryResult<bool> CustomVisualizationRepository::set_error(std::int32_t id, std::int32_t revision,
                                                                CustomVisualizationErrorReport report) const {
    // The record is shortened and turned into JSON before the lock, so the connection is not held
    // for that work. Both limits count characters, not bytes.
    CustomVisualizationError error;
    error.kind = report.kind;
    error.message = truncate(std::move(report.message), kMaxErrorMessageChars);
    // A report without a stack leaves the member empty instead of storing empty text.
    if (report.stack) error.stack = truncate(std::move(*report.stack), kMaxErrorStackChars);
    error.revision = revision;
    error.at = Instant::now();
    const std::string text = error_column_text(error);

    auto conn = conn_.lock();
    auto stmt = conn->prepare("SELECT revision FROM custom_visualization WHERE id = ?1");
    if (!stmt) return std::unexpected(RepositoryError::storage(stmt.error()));
    if (auto bound = stmt->bind(1, id); !bound) return std::unexpected(RepositoryError::storage(bound.error()));
    // An id without a row is NotFound, which differs from the plain `false` for an outdated
    // revision below.
    auto stored = single_row<std::int32_t>(*stmt, id, [](const sqlite::Statement& s) { return s.column_int32(0); });
    if (!stored) return std::unexpected(stored.error());
    // The SELECT is still on its row; replacing the statement with an empty one ends it before the
    // UPDATE runs on the same connection.
    stmt = sqlite::Statement();
    // An outdated report is no failure: if the code failed at revision 3 and the row is now at 4,
    // the error belongs to a version that was replaced, and nothing is written.
    if (*stored != revision) return false;
    // The guard has been held since the SELECT, so no other user of this shared connection can
    // raise the revision in between. `updated_at` is left alone.
    auto written =
        conn->execute("UPDATE custom_visualization SET last_error = ?1 WHERE id = ?2", std::string_view(text), id);
    if (!written) return std::unexpected(RepositoryError::storage(written.error()));
    return true;
}

// One statement holds the conditions and the change, so no separate read is needed. False covers
// an unknown id, another revision and a row without an error; unlike in `set_error`, an unknown id
// is not reported as NotFound.
RepositoryResult<bool> CustomVisualizationRepository::clear_error(std::int32_t id, std::int32_t revision) const {
    auto conn = conn_.lock();
    auto cleared = conn->execute(
        "UPDATE custom_visualization SET last_error = NULL\n"
        "WHERE id = ?1 AND revision = ?2 AND last_error IS NOT NULL",
        id, revision);
    if (!cleared) return std::unexpected(RepositoryError::storage(cleared.error()));
    return conn->changes() > 0;
}

// ---- commands ----

boost::asio::awaitable<CommandResult<CustomVisualization>> custom_visualization_find_by_id(
    const CustomVisualizationStore& repo, std::int32_t id) {
    // A placeholder that the block below replaces. It is declared outside so that the result
    // outlives the lock.
    RepositoryResult<CustomVisualization> found = std::unexpected(RepositoryError::not_found(id));
    {
        // Waiting suspends the coroutine, not its thread. The guard ends with the block, so
        // logging and returning happen with the store free again.
        auto store = co_await repo.lock();
        found = store->find_by_id(id);
    }
    if (!found) {
        std::string text = found.error().text();
        log::debug(kTarget, "custom_visualization_find_by_id failed id={}: {}", id, text);
        co_return std::unexpected(std::move(text));
    }
    co_return std::move(*found);
}

boost::asio::awaitable<CommandResult<std::vector<CustomVisualizationSummary>>> custom_visualization_list(
    const CustomVisualizationStore& repo) {
    RepositoryResult<std::vector<CustomVisualizationSummary>> listed;
    {
        auto store = co_await repo.lock();
        listed = store->list();
    }
    if (!listed) {
        std::string text = listed.error().text();
        // Logged as an error, where the lookup by id uses debug: `list` takes no input that could
        // be wrong, so what arrives here is a storage failure.
        log::error(kTarget, "custom_visualization_list failed: {}", text);
        co_return std::unexpected(std::move(text));
    }
    co_return std::move(*listed);
}

boost::asio::awaitable<CommandResult<CustomVisualizationSummary>> custom_visualization_rename(
    const CustomVisualizationStore& repo, const Notify& notify, std::int32_t id, std::string name) {
    RepositoryResult<CustomVisualizationSummary> renamed = std::unexpected(RepositoryError::not_found(id));
    {
        auto store = co_await repo.lock();
        renamed = store->rename(id, std::move(name));
    }
    if (!renamed) {
        std::string text = renamed.error().text();
        log::debug(kTarget, "custom_visualization_rename failed id={}: {}", id, text);
        co_return std::unexpected(std::move(text));
    }
    // Sent after the store has been released, so a listener that calls back into it does not wait
    // for this command. A rename keeps the revision, so the number is the one from before.
    notify({id, renamed->revision, CustomVisualizationChange::Updated});
    co_return std::move(*renamed);
}

boost::asio::awaitable<CommandResult<CustomVisualizationSummary>> custom_visualization_set_show_counter(
    const CustomVisualizationStore& repo, const Notify& notify, std::int32_t id, bool show_counter) {
    RepositoryResult<CustomVisualizationSummary> changed = std::unexpected(RepositoryError::not_found(id));
    {
        auto store = co_await repo.lock();
        changed = store->set_show_counter(id, show_counter);
    }
    if (!changed) {
        std::string text = changed.error().text();
        log::debug(kTarget, "custom_visualization_set_show_counter failed id={}: {}", id, text);
        co_return std::unexpected(std::move(text));
    }
    // The revision is unchanged here as well; a listener that compares revisions would miss this
    // change and has to go by the notification itself.
    notify({id, changed->revision, CustomVisualizationChange::Updated});
    co_return std::move(*changed);
}

boost::asio::awaitable<CommandResult<void>> custom_visualization_delete(const CustomVisualizationStore& repo,
                                                                        const Notify& notify, std::int32_t id) {
    // Starts out as success and is replaced by the result of `remove` below.
    RepositoryResult<void> removed;
    {
        auto store = co_await repo.lock();
        removed = store->remove(id);
    }
    if (!removed) {
        std::string text = removed.error().text();
        log::debug(kTarget, "custom_visualization_delete failed id={}: {}", id, text);
        // The swap comes after the log line: the log keeps the repository's own text, while the
        // caller gets the fixed wording for a visualization that is in use.
        if (removed.error().is<RepositoryError::InUse>()) text = std::string(kInUseText);
        co_return std::unexpected(std::move(text));
    }
    // The row is gone and has no revision to send. 0 cannot be mistaken for a live one, as
    // `create` starts at 1 and `update` counts up.
    notify({id, 0, CustomVisualizationChange::Deleted});
    co_return CommandResult<void>{};
}

boost::asio::awaitable<CommandResult<void>> custom_visualization_report_error(const CustomVisualizationStore& repo,
                                                                              const Notify& notify, std::int32_t id,
                                                                              std::int32_t revision,
                                                                              CustomVisualizationErrorReport error) {
    // Comes before the store is tried, so a failure is logged even when its revision is outdated
    // or its row was deleted. It also has to precede the move of `error` below.
    log::warn(kTarget, "custom visualization {} r{} failed ({}): {}", id, revision, kind_name(error.kind),
              error.message);
    // Holds the value false, which is not a failure: `!stored` below asks whether the call failed,
    // `*stored` whether something was written.
    RepositoryResult<bool> stored = false;
    {
        auto store = co_await repo.lock();
        stored = store->set_error(id, revision, std::move(error));
    }
    if (!stored) {
        std::string text = stored.error().text();
        log::error(kTarget, "custom_visualization_report_error failed id={}: {}", id, text);
        co_return std::unexpected(std::move(text));
    }
    // An outdated report ends as a success for the caller, but since nothing was written there is
    // no notification.
    if (*stored) notify({id, revision, CustomVisualizationChange::ErrorReported});
    co_return CommandResult<void>{};
}

boost::asio::awaitable<CommandResult<void>> custom_visualization_clear_error(const CustomVisualizationStore& repo,
                                                                             const Notify& notify, std::int32_t id,
                                                                             std::int32_t revision) {
    RepositoryResult<bool> cleared = false;
    {
        auto store = co_await repo.lock();
        // The revision goes along so that a late message from an older version cannot clear an
        // error that belongs to the current one.
        cleared = store->clear_error(id, revision);
    }
    if (!cleared) {
        std::string text = cleared.error().text();
        log::error(kTarget, "custom_visualization_clear_error failed id={}: {}", id, text);
        co_return std::unexpected(std::move(text));
    }
    // A clear that changed nothing succeeds without a log line or a notification, so repeated
    // calls for a working visualization stay quiet.
    if (*cleared) {
        log::info(kTarget, "custom visualization {} r{} runs again, cleared its last error", id, revision);
        notify({id, revision, CustomVisualizationChange::ErrorCleared});
    }
    co_return CommandResult<void>{};
}

}  // namespace zeduv_data::data::custom_visualization
