#include "summary_store.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <tuple>

#include "platform/calendar/sql.hpp"

namespace zeduv_data::data::stats::summary_store {

namespace sqlite = platform::sqlite;
namespace cal = platform::calendar;
using stats::BreathSessionCompletionType;

namespace {

// ---- the objects in the database ----

struct Object {
    std::string_view type;
    std::string_view name;
    // As SQLite keeps it in `sqlite_schema`: the statement's text as written here.
    std::string_view sql;
};

constexpr Object kObjects[] = {
    {"TABLE", "breath_session_stats_summary",
     "CREATE TABLE breath_session_stats_summary (\n"
     "    id      INTEGER PRIMARY KEY,\n"
     "    summary BLOB NOT NULL\n"
     ")"},
    {"TRIGGER", "breath_session_stats_summary_on_insert",
     "CREATE TRIGGER breath_session_stats_summary_on_insert AFTER INSERT ON breath_session_stats BEGIN\n"
     "    DELETE FROM breath_session_stats_summary WHERE id = NEW.id;\n"
     "END"},
    {"TRIGGER", "breath_session_stats_summary_on_update",
     "CREATE TRIGGER breath_session_stats_summary_on_update AFTER UPDATE ON breath_session_stats BEGIN\n"
     "    DELETE FROM breath_session_stats_summary WHERE id IN (OLD.id, NEW.id);\n"
     "END"},
    {"TRIGGER", "breath_session_stats_summary_on_delete",
     "CREATE TRIGGER breath_session_stats_summary_on_delete AFTER DELETE ON breath_session_stats BEGIN\n"
     "    DELETE FROM breath_session_stats_summary WHERE id = OLD.id;\n"
     "END"},
};

struct Present {
    // The table and its three triggers are all there, exactly as written above.
    bool in_place = false;
    // Any of the triggers is there, in whatever form.
    bool triggers = false;
};

sqlite::Result<Present> objects_present(sqlite::Connection& conn) {
    auto stmt = conn.prepare("SELECT type, name, sql FROM sqlite_schema WHERE name IN (?1, ?2, ?3, ?4)");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all(kObjects[0].name, kObjects[1].name, kObjects[2].name, kObjects[3].name); !bound)
        return std::unexpected(bound.error());
    Present present;
    std::size_t matching = 0;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        if (stmt->column_bytes(0) == "trigger") present.triggers = true;
        const std::string_view name = stmt->column_bytes(1), sql = stmt->column_bytes(2);
        if (std::any_of(std::begin(kObjects), std::end(kObjects),
                        [&](const Object& o) { return o.name == name && o.sql == sql; }))
            ++matching;
    }
    present.in_place = matching == std::size(kObjects);
    return present;
}

// Replaces whatever stands under the objects' names with empty summaries and fresh triggers.
sqlite::Result<void> make_objects(sqlite::Connection& conn) {
    std::string script;
    for (auto it = std::rbegin(kObjects); it != std::rend(kObjects); ++it)
        script += fmt::format("DROP {} IF EXISTS {};\n", it->type, it->name);
    for (const Object& o : kObjects) script += fmt::format("{};\n", o.sql);
    return conn.execute_batch(script);
}

// ---- one kept summary ----
//
// A BLOB, little-endian: a format byte, a state byte, then for a readable row its start
// (seconds since 1970 as a signed 64-bit integer, nanoseconds as an unsigned 32-bit integer),
// its completion type (one byte, in declaration order), its breath cycles (unsigned 32-bit) and
// its six figures (64-bit floats, their bits as computed): completion, breathing seconds, then
// the seconds of inhale, hold-in, exhale and hold-out; for an unreadable row the cause's text.
// A summary in any other format counts as missing and is made again.

static_assert(std::endian::native == std::endian::little, "kept summaries are read and written in place");

constexpr std::uint8_t kFormat = 1;
enum class State : std::uint8_t { CanonicalStart = 0, OtherStart = 1, Unreadable = 2 };
constexpr std::size_t kReadableSize = 2 + 8 + 4 + 1 + 4 + 6 * 8;

struct Kept {
    std::expected<SessionSummary, std::string> summary;
    bool canonical = false;
};

template <class T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

template <class T>
T get(std::string_view in, std::size_t& at) {
    T value;
    std::memcpy(&value, in.data() + at, sizeof(T));
    at += sizeof(T);
    return value;
}

std::string encode(const std::expected<SessionSummary, std::string>& summary, bool canonical) {
    std::string out;
    out.reserve(kReadableSize);
    put(out, kFormat);
    if (!summary) {
        put(out, State::Unreadable);
        out += summary.error();
        return out;
    }
    const SessionSummary& s = *summary;
    put(out, canonical ? State::CanonicalStart : State::OtherStart);
    put(out, static_cast<std::int64_t>(s.started_date.seconds().time_since_epoch().count()));
    put(out, s.started_date.nanos());
    put(out, static_cast<std::uint8_t>(s.completion_type));
    put(out, s.breath_cycle_count);
    for (double v : {s.completion, s.breathing_seconds, s.inhalation_seconds, s.in_hold_seconds, s.exhalation_seconds,
                     s.out_hold_seconds})
        put(out, v);
    return out;
}

std::optional<Kept> decode(std::string_view in) {
    if (in.size() < 2 || static_cast<std::uint8_t>(in[0]) != kFormat) return std::nullopt;
    const auto state = static_cast<State>(in[1]);
    if (state == State::Unreadable) return Kept{std::unexpected(std::string(in.substr(2))), false};
    if ((state != State::CanonicalStart && state != State::OtherStart) || in.size() != kReadableSize)
        return std::nullopt;
    std::size_t at = 2;
    const auto seconds = get<std::int64_t>(in, at);
    const auto nanos = get<std::uint32_t>(in, at);
    const auto type = get<std::uint8_t>(in, at);
    if (nanos >= 1'000'000'000 || type > static_cast<std::uint8_t>(BreathSessionCompletionType::Snoozed))
        return std::nullopt;
    SessionSummary s{.started_date = cal::Instant(std::chrono::sys_seconds{std::chrono::seconds{seconds}}, nanos),
                     .completion_type = static_cast<BreathSessionCompletionType>(type)};
    s.breath_cycle_count = get<std::uint32_t>(in, at);
    for (double* v : {&s.completion, &s.breathing_seconds, &s.inhalation_seconds, &s.in_hold_seconds,
                      &s.exhalation_seconds, &s.out_hold_seconds})
        *v = get<double>(in, at);
    return Kept{s, state == State::CanonicalStart};
}

// ---- reading the rows ----

constexpr std::string_view kSelectRow =
    "SELECT id, started_date, completed_date, completion_type, sequences\n"
    "FROM breath_session_stats\n";

// An instant column read from its bytes in place when they hold a date text; any other value
// (or a text that is no date) through column_instant, for its exact failure.
sqlite::Result<cal::Instant> instant_in_place(const sqlite::Statement& row, int column) {
    if (row.column_type(column) == sqlite::Type::Text)
        if (auto t = cal::parse_db_text(row.column_bytes(column))) return *t;
    return cal::column_instant(row, column);
}

// Where a row stands while the summaries are read.
enum class Slot : std::uint8_t { Missing, Canonical, Other, Unreadable };

// The rows of one read, in SQLite's order of `started_date`, with what is known of each.
struct Reading {
    std::vector<std::int64_t> ids;
    std::vector<SessionSummary> summaries;
    std::vector<Slot> slots;
    // The storage class and bytes of the starts of `Other` rows, by position.
    std::vector<std::tuple<std::size_t, sqlite::Type, std::string>> other_starts;
    // The causes of `Unreadable` rows, by position.
    std::vector<std::pair<std::size_t, std::string>> causes;

    void unreadable(std::size_t at, std::string cause) {
        slots[at] = Slot::Unreadable;
        causes.emplace_back(at, std::move(cause));
    }
};

// Summarises the row at `at` from a full row of kSelectRow; its summary in the kept form.
std::string summarise(Reading& r, std::size_t at, const sqlite::Statement& row) {
    auto summary = summary_from_row(row);
    if (!summary) {
        std::string cause = std::move(summary.error().message);
        std::string kept = encode(std::unexpected(cause), false);
        r.unreadable(at, std::move(cause));
        return kept;
    }
    const sqlite::Type type = row.column_type(1);
    const std::string_view bytes = row.column_bytes(1);
    const bool canonical =
        type == sqlite::Type::Text && in_time_order(bytes) && cal::db_text(summary->started_date) == bytes;
    r.summaries[at] = *summary;
    r.slots[at] = canonical ? Slot::Canonical : Slot::Other;
    if (!canonical) r.other_starts.emplace_back(at, type, std::string(bytes));
    return encode(*summary, canonical);
}

// The rows' positions in the order of their ids. Rows are mostly recorded in the order of their
// starts (or, by a tool, the reverse), so the index's order mostly serves as it is.
class ById {
public:
    explicit ById(const std::vector<std::int64_t>& ids) : ids_(ids) {
        if (std::is_sorted(ids.begin(), ids.end())) return;
        if (std::is_sorted(ids.begin(), ids.end(), std::greater<>())) {
            reversed_ = true;
            return;
        }
        sorted_.resize(ids.size());
        for (std::uint32_t i = 0; i < sorted_.size(); ++i) sorted_[i] = i;
        std::sort(sorted_.begin(), sorted_.end(), [&](std::uint32_t a, std::uint32_t b) { return ids[a] < ids[b]; });
    }

    std::size_t size() const { return ids_.size(); }
    // The position of the k-th row in the order of the ids.
    std::uint32_t operator[](std::size_t k) const {
        if (!sorted_.empty()) return sorted_[k];
        return static_cast<std::uint32_t>(reversed_ ? ids_.size() - 1 - k : k);
    }
    std::int64_t id(std::size_t k) const { return ids_[(*this)[k]]; }

private:
    const std::vector<std::int64_t>& ids_;
    bool reversed_ = false;
    std::vector<std::uint32_t> sorted_;
};

// Takes the kept summaries; answers the ids of those whose row is gone.
sqlite::Result<std::vector<std::int64_t>> take_kept(sqlite::Connection& conn, Reading& r, const ById& order) {
    auto stmt = conn.prepare("SELECT id, summary FROM breath_session_stats_summary ORDER BY id");
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<std::int64_t> stale;
    std::size_t next = 0;
    for (;;) {
        auto step = stmt->step();
        if (!step) return std::unexpected(step.error());
        if (!*step) break;
        const std::int64_t id = stmt->column_int64(0).value_or(0);
        while (next < order.size() && order.id(next) < id) ++next;
        if (next == order.size() || order.id(next) != id) {
            stale.push_back(id);
            continue;
        }
        const std::size_t at = order[next++];
        if (stmt->column_type(1) != sqlite::Type::Blob) continue;
        auto kept = decode(stmt->column_bytes(1));
        if (!kept) continue;
        if (!kept->summary) r.unreadable(at, std::move(kept->summary.error()));
        else {
            r.summaries[at] = *kept->summary;
            r.slots[at] = kept->canonical ? Slot::Canonical : Slot::Other;
        }
    }
    return stale;
}

// Summarises the rows that have no summary yet, and answers their summaries in the kept form.
sqlite::Result<std::vector<std::pair<std::int64_t, std::string>>> summarise_missing(sqlite::Connection& conn,
                                                                                    Reading& r, const ById& order) {
    std::vector<std::uint32_t> missing;
    for (std::size_t k = 0; k < order.size(); ++k)
        if (r.slots[order[k]] == Slot::Missing) missing.push_back(order[k]);
    std::vector<std::pair<std::int64_t, std::string>> made;
    if (missing.empty()) return made;
    made.reserve(missing.size());
    if (missing.size() * 8 > r.ids.size()) {
        // Many: one pass over the table, in the order of the ids.
        auto stmt = conn.prepare(std::string(kSelectRow) + "ORDER BY id");
        if (!stmt) return std::unexpected(stmt.error());
        auto next = missing.begin();
        while (next != missing.end()) {
            auto step = stmt->step();
            if (!step) return std::unexpected(step.error());
            if (!*step) break;
            const std::int64_t id = stmt->column_int64(0).value_or(0);
            while (next != missing.end() && r.ids[*next] < id) ++next;
            if (next != missing.end() && r.ids[*next] == id) {
                made.emplace_back(id, summarise(r, *next, *stmt));
                ++next;
            }
        }
    } else {
        auto stmt = conn.prepare(std::string(kSelectRow) + "WHERE id = ?1");
        if (!stmt) return std::unexpected(stmt.error());
        for (std::uint32_t at : missing) {
            if (auto reset = stmt->reset(); !reset) return std::unexpected(reset.error());
            if (auto bound = stmt->bind(1, r.ids[at]); !bound) return std::unexpected(bound.error());
            auto step = stmt->step();
            if (!step) return std::unexpected(step.error());
            if (*step) made.emplace_back(r.ids[at], summarise(r, at, *stmt));
        }
    }
    // Listed by the index but not found in the table: a damaged database.
    for (std::uint32_t at : missing)
        if (r.slots[at] == Slot::Missing) r.unreadable(at, "the row is listed by its index but not found");
    return made;
}

// The stored starts of the rows whose kept summary says they are not in the canonical form.
sqlite::Result<void> read_other_starts(sqlite::Connection& conn, Reading& r) {
    std::vector<bool> known(r.ids.size());
    for (const auto& other : r.other_starts) known[std::get<0>(other)] = true;
    std::optional<sqlite::Statement> stmt;
    for (std::size_t at = 0; at < r.ids.size(); ++at) {
        if (r.slots[at] != Slot::Other || known[at]) continue;
        if (!stmt) {
            auto prepared = conn.prepare("SELECT started_date FROM breath_session_stats WHERE id = ?1");
            if (!prepared) return std::unexpected(prepared.error());
            stmt = std::move(*prepared);
        }
        if (auto reset = stmt->reset(); !reset) return reset;
        if (auto bound = stmt->bind(1, r.ids[at]); !bound) return bound;
        auto step = stmt->step();
        if (!step) return std::unexpected(step.error());
        if (*step) r.other_starts.emplace_back(at, stmt->column_type(0), std::string(stmt->column_bytes(0)));
    }
    return {};
}

// Writes the summaries made and drops the kept summaries whose row is gone.
sqlite::Result<void> write_kept(sqlite::Connection& conn, const std::vector<std::pair<std::int64_t, std::string>>& made,
                                const std::vector<std::int64_t>& stale) {
    if (!made.empty()) {
        auto insert = conn.prepare("INSERT OR REPLACE INTO breath_session_stats_summary (id, summary) VALUES (?1, ?2)");
        if (!insert) return std::unexpected(insert.error());
        for (const auto& [id, kept] : made) {
            if (auto reset = insert->reset(); !reset) return reset;
            if (auto bound = insert->bind(1, id); !bound) return bound;
            if (auto bound = insert->bind_blob(2, kept); !bound) return bound;
            if (auto ran = insert->run(); !ran) return ran;
        }
    }
    for (std::int64_t id : stale)
        if (auto dropped = forget(conn, id); !dropped) return dropped;
    return {};
}

int rank_of(sqlite::Type type) {
    switch (type) {
        case sqlite::Type::Null: return 0;
        case sqlite::Type::Integer:
        case sqlite::Type::Float: return 1;
        case sqlite::Type::Text: return kRankText;
        case sqlite::Type::Blob: return 3;
    }
    return 0;
}

// The rows sorted into the answer: canonical ones in place, the others beside them.
Summaries assemble(Reading&& r) {
    Summaries out;
    std::sort(r.other_starts.begin(), r.other_starts.end(),
              [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    for (auto& [at, type, bytes] : r.other_starts)
        out.odd.push_back({rank_of(type), std::move(bytes), r.summaries[at]});
    std::stable_sort(out.odd.begin(), out.odd.end());
    std::sort(r.causes.begin(), r.causes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [at, cause] : r.causes) out.unreadable.emplace_back(r.ids[at], std::move(cause));
    std::size_t kept = 0;
    for (std::size_t at = 0; at < r.summaries.size(); ++at)
        if (r.slots[at] == Slot::Canonical) r.summaries[kept++] = r.summaries[at];
    r.summaries.resize(kept);
    out.ordered = std::move(r.summaries);
    return out;
}

}  // namespace

sqlite::Result<SessionSummary> summary_from_row(const sqlite::Statement& row) {
    auto id = row.column_int32(0);
    if (!id) return std::unexpected(id.error());
    auto started = instant_in_place(row, 1);
    if (!started) return std::unexpected(started.error());
    if (row.column_type(2) != sqlite::Type::Null)
        if (auto completed = instant_in_place(row, 2); !completed) return std::unexpected(completed.error());
    auto type = stats::completion_type_from_column(row, 3);
    if (!type) return std::unexpected(type.error());
    // Texts that convert are ASCII, so reading them in place skips nothing the checked reads
    // would refuse.
    if (row.column_type(4) == sqlite::Type::Text)
        if (auto summary = stats::summarize_stored(*started, *type, row.column_bytes(4))) return *summary;
    auto sequences = stats::sequences_from_column(row, 4);
    if (!sequences) return std::unexpected(sequences.error());
    return stats::summarize(*started, *type, *sequences);
}

sqlite::Result<Summaries> read_all(sqlite::Connection& conn) {
    std::optional<sqlite::Error> not_kept;
    // One snapshot of the database for every read below, and the writes at the end.
    auto transaction = sqlite::Transaction::begin(conn);
    if (!transaction) return std::unexpected(transaction.error());

    const auto present = objects_present(conn);
    if (!present) return std::unexpected(present.error());
    if (!present->in_place)
        if (auto made = make_objects(conn); !made) not_kept = made.error();

    // Every row's id in the order of its start, from the index, which leaves the rows unread.
    Reading r;
    {
        auto stmt = conn.prepare("SELECT id FROM breath_session_stats ORDER BY started_date");
        if (!stmt) return std::unexpected(stmt.error());
        for (;;) {
            auto step = stmt->step();
            if (!step) return std::unexpected(step.error());
            if (!*step) break;
            r.ids.push_back(stmt->column_int64(0).value_or(0));
        }
    }
    r.summaries.resize(r.ids.size());
    r.slots.assign(r.ids.size(), Slot::Missing);
    const ById order(r.ids);

    std::vector<std::int64_t> stale;
    if (!not_kept) {
        auto taken = take_kept(conn, r, order);
        if (!taken) return std::unexpected(taken.error());
        stale = std::move(*taken);
    }
    auto made = summarise_missing(conn, r, order);
    if (!made) return std::unexpected(made.error());
    if (auto read = read_other_starts(conn, r); !read) return std::unexpected(read.error());

    if (!not_kept) {
        auto written = write_kept(conn, *made, stale);
        if (written) written = transaction->commit();
        if (!written) not_kept = written.error();
    }
    Summaries out = assemble(std::move(r));
    out.not_kept = std::move(not_kept);
    return out;
}

sqlite::Result<std::size_t> prepare(sqlite::Connection& conn) {
    const auto present = objects_present(conn);
    if (!present) return std::unexpected(present.error());
    if (present->in_place) return std::size_t{0};
    auto read = read_all(conn);
    if (!read) return std::unexpected(read.error());
    if (read->not_kept) return std::unexpected(std::move(*read->not_kept));
    return read->ordered.size() + read->odd.size() + read->unreadable.size();
}

sqlite::Result<void> keep(sqlite::Connection& conn, std::int64_t id, const SessionSummary& summary) {
    auto insert = conn.prepare("INSERT OR REPLACE INTO breath_session_stats_summary (id, summary) VALUES (?1, ?2)");
    if (!insert) return std::unexpected(insert.error());
    if (auto bound = insert->bind(1, id); !bound) return bound;
    if (auto bound = insert->bind_blob(2, encode(summary, true)); !bound) return bound;
    return insert->run();
}

sqlite::Result<bool> release_if_broken(sqlite::Connection& conn) {
    const auto present = objects_present(conn);
    if (!present) return std::unexpected(present.error());
    if (present->in_place || !present->triggers) return false;
    std::string script;
    for (const Object& o : kObjects)
        if (o.type == "TRIGGER") script += fmt::format("DROP TRIGGER IF EXISTS {};\n", o.name);
    if (auto dropped = conn.execute_batch(script); !dropped) return std::unexpected(dropped.error());
    return true;
}

sqlite::Result<void> forget(sqlite::Connection& conn, std::int64_t id) {
    return conn.execute("DELETE FROM breath_session_stats_summary WHERE id = ?1", id);
}

}  // namespace zeduv_data::data::stats::summary_store
