// The session store on a real database file: ids, order, ranges, rows it cannot read, the
// summaries it keeps in memory against fresh reads, and the recording command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fs/files.hpp"
#include "stats_support.hpp"
#include "zeduv_test/files.hpp"

namespace {

using namespace zeduv_data::data::stats::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zeduv_data::data::testing::LogCapture;

std::vector<std::int32_t> ids(const std::vector<BreathSessionStats>& records) {
    std::vector<std::int32_t> out;
    for (const auto& r : records) out.push_back(r.id);
    return out;
}

// The summaries a fresh read of the table gives.
std::vector<SessionSummary> fresh(const std::vector<BreathSessionStats>& records) {
    std::vector<SessionSummary> out;
    for (const auto& r : records) out.push_back(summarize(r));
    return out;
}

SessionSummary summary_of(std::string_view started) {
    const auto payload = session(started);
    return summarize(payload.started_date, payload.completion_type, payload.sequences);
}

std::vector<SessionSummary> kept(const stats_repository::SessionSummaries& read) {
    std::vector<SessionSummary> out;
    for (const auto* s : read.refs) out.push_back(*s);
    return out;
}

struct StatsStore : ::testing::Test {
    StatsDatabase db;
    const BreathSessionStatsRepository& repo() { return db.repo; }
    std::string stored(std::string_view column, std::int32_t id) {
        auto stmt = db.conn.lock()->prepare(fmt::format("SELECT {} FROM breath_session_stats WHERE id = ?1", column));
        EXPECT_TRUE(stmt && stmt->bind(1, id) && stmt->step().value_or(false));
        return stmt->column_optional_text(0).value().value_or("NULL");
    }
};

TEST_F(StatsStore, RecordsGetIdsAndComeBackNewestFirst) {
    LogCapture log;
    auto first = db.run(stats_repository::breath_session_stats_create(
        db.store, {at("2025-03-10T14:00:00+02:00"), at("2025-03-10T12:01:00.250+02:00"), kFinished, {}}));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(pj::to_text(*first),
              R"({"id":1,"started_date":"2025-03-10T12:00:00Z","completed_date":"2025-03-10T10:01:00.250Z",)"
              R"("completion_type":"finished","sequences":[]})");
    db.record({session("2025-03-10T08:00:00Z", kSkipped), session("2025-03-10T18:00:00Z", kSnoozed)});

    EXPECT_EQ(stored("started_date", 1), "2025-03-10 12:00:00+00:00");
    EXPECT_EQ(stored("completed_date", 1), "2025-03-10 10:01:00.250+00:00");
    EXPECT_EQ(stored("completed_date", 2), "NULL");
    EXPECT_EQ(stored("completion_type", 3), "snoozed");
    EXPECT_EQ(stored("sequences", 1), "[]");
    EXPECT_EQ(stored("sequences", 2), R"([{"phases":[{"phase_type":"inhale","duration_ms":4000,"completion_rate":1.0},)"
                                      R"({"phase_type":"exhale","duration_ms":4000,"completion_rate":1.0}]}])");

    auto all = repo().find_all();
    ASSERT_TRUE(all);
    EXPECT_THAT(ids(*all), ElementsAre(3, 1, 2));
    EXPECT_EQ((*all)[1],
              (BreathSessionStats{1, at("2025-03-10T12:00:00Z"), at("2025-03-10T10:01:00.250Z"), kFinished, {}}));
    EXPECT_EQ(kept(*repo().summaries()), fresh(*all));
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(StatsStore, RangesHoldFromAndNotTo) {
    db.record({session("2025-03-10T10:00:00Z"), session("2025-03-10T10:00:00.001Z"), session("2025-03-10T10:00:01Z"),
               session("2025-03-11T00:00:00Z")});
    const struct {
        std::string_view from, to;
        std::vector<std::int32_t> ids;
    } cases[] = {
        {"2025-03-10T10:00:00Z", "2025-03-10T10:00:01Z", {2, 1}},
        {"2025-03-10T10:00:00.000000001Z", "2025-03-11T00:00:00Z", {3, 2}},
        {"2025-03-10T00:00:00Z", "2025-03-12T00:00:00Z", {4, 3, 2, 1}},
        {"2025-03-10T10:00:00Z", "2025-03-10T10:00:00Z", {}},
        {"2025-03-12T00:00:00Z", "2025-03-10T00:00:00Z", {}},
        {"2025-03-10T12:00:00+02:00", "2025-03-10T10:00:00.001Z", {1}},
        {"0000-01-01T00:00:00Z", "9999-12-31T23:59:59Z", {4, 3, 2, 1}},
    };
    for (const auto& c : cases) {
        auto found = repo().find_for_time_range(at(c.from), at(c.to));
        ASSERT_TRUE(found);
        EXPECT_EQ(ids(*found), c.ids) << c.from << " " << c.to;
        auto summaries = repo().summaries_for_time_range(at(c.from), at(c.to));
        ASSERT_TRUE(summaries);
        EXPECT_EQ(kept(*summaries), fresh(*found)) << c.from << " " << c.to;
    }
}

// A row an outside program made unreadable fails the store's whole-record reads that hold it;
// the summaries leave it out, name it in the log once with its cause, and answer the rest.
TEST_F(StatsStore, UnreadableRowsAreLeftOutOfTheSummariesWithOneWarning) {
    const struct {
        std::string_view update, error;
    } cases[] = {
        {"completion_type = NULL", "Invalid column type Null at index: 3, name: completion_type"},
        {"completion_type = 'done'",
         "Conversion error from type Text at index: 3, invalid BreathSessionCompletionType: done"},
        {"completion_type = 7", "Conversion error from type Text at index: 3, invalid BreathSessionCompletionType: 7"},
        {"sequences = x'00'", "Invalid column type Blob at index: 4, name: sequences"},
        {R"(sequences = '[{"phases":[{"phase_type":"hold_in","duration_ms":1,"completion_rate":1}]}]')",
         "Conversion error from type Text at index: 4, unknown variant `hold_in`, expected one of "
         "`countdown`, `inhale`, `hold-in`, `exhale`, `hold-out` at line 1 column 35"},
        {R"(sequences = '[{"phases":[{"phase_type":"inhale","duration_ms":1.5,"completion_rate":1}]}]')",
         "Conversion error from type Text at index: 4, invalid type: floating point `1.5`, expected "
         "u32 at line 1 column 52"},
        {"completed_date = 'yesterday'",
         R"(Conversion error from type Text at index: 2, invalid date and time "yesterday")"},
        {"started_date = 'soon'", R"(Conversion error from type Text at index: 1, invalid date and time "soon")"},
        {"id = 4294967296", "Integer 4294967296 out of range at index 0: does not fit a 32-bit signed integer"},
    };
    const auto march_10 = std::pair(at("2025-03-10T00:00:00Z"), at("2025-03-11T00:00:00Z"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.update);
        db.outside("DELETE FROM breath_session_stats");
        db.record({session("2025-03-09T10:00:00Z"), session("2025-03-10T10:00:00Z"), session("2025-03-11T10:00:00Z")});
        // Read once, so the summaries in memory must notice the outside change.
        ASSERT_TRUE(repo().summaries());
        db.outside(fmt::format("UPDATE breath_session_stats SET {} WHERE started_date LIKE '2025-03-10%'", c.update));
        const std::string_view id = c.update.starts_with("id =") ? "4294967296" : "2";
        EXPECT_EQ(repo().find_all().error().text(), "Storage error: " + std::string(c.error));
        LogCapture log;
        for (int read = 0; read < 2; ++read) {
            auto all = repo().summaries();
            ASSERT_TRUE(all);
            EXPECT_THAT(kept(*all),
                        ElementsAre(summary_of("2025-03-11T10:00:00Z"), summary_of("2025-03-09T10:00:00Z")));
            auto day = repo().summaries_for_time_range(march_10.first, march_10.second);
            ASSERT_TRUE(day);
            EXPECT_THAT(day->refs, IsEmpty());
        }
        EXPECT_THAT(log.lines(), ElementsAre(fmt::format("WARN zeduv_data::data::stats::stats_repository "
                                                         "breath_session_stats row {} left out of the statistics: {}",
                                                         id, c.error)));
        EXPECT_TRUE(repo().find_for_time_range(at("2025-03-09T00:00:00Z"), at("2025-03-10T00:00:00Z")));
    }
}

// Whatever wrote the table, the summaries read from memory are those of a fresh read: the same
// records in the same order, also where outside programs stored starts in other shapes (which
// then sort by their text, as the queries compare texts).
TEST_F(StatsStore, SummariesInMemoryAnswerAsAFreshRead) {
    const std::pair<std::string_view, std::string_view> ranges[] = {
        {"2025-03-10T00:00:00Z", "2025-03-11T00:00:00Z"},
        {"2025-03-10T10:00:00Z", "2025-03-10T10:00:00.500Z"},
        {"2025-03-01T00:00:00Z", "2025-04-01T00:00:00Z"},
        {"0000-01-01T00:00:00Z", "9999-12-31T23:59:59Z"},
        {"0000-01-01T00:00:00+01:00", "9999-12-31T23:59:59-01:00"},
    };
    auto check = [&](std::string_view step) {
        SCOPED_TRACE(step);
        auto all = repo().find_all();
        ASSERT_TRUE(all) << all.error().text();
        EXPECT_EQ(kept(*repo().summaries()), fresh(*all));
        for (const auto& [from, to] : ranges) {
            auto found = repo().find_for_time_range(at(from), at(to));
            ASSERT_TRUE(found);
            EXPECT_EQ(kept(*repo().summaries_for_time_range(at(from), at(to))), fresh(*found)) << from << " " << to;
        }
    };
    db.record({session("2025-03-10T10:00:00Z"), session("2025-03-10T10:00:00.250Z", kSkipped),
               session("2025-03-10T09:00:00Z", kSnoozed, {{kInhale, 1000, 0.5}})});
    check("recorded");
    const std::string seq = R"('[{"phases":[{"phase_type":"exhale","duration_ms":2000,"completion_rate":1}]}]')";
    db.outside(
        "INSERT INTO breath_session_stats (started_date, completion_type, sequences) VALUES "
        "('2025-03-10T10:00:00.1Z', 'finished', " +
        seq +
        "), "
        "('2025-03-10 12:00:00+02:00', 'skipped', " +
        seq +
        "), "
        "('2025-03-10 10:00:00', 'snoozed', " +
        seq +
        "), "
        "('2025-03-10 10:00:00.2+00:00', 'finished', " +
        seq + ")");
    check("outside inserts in other shapes");
    db.record(
        {session("2025-03-10T10:00:00.100Z"), session("0000-01-01T00:00:00+01:00"), session("2025-03-20T10:00:00Z")});
    check("recorded beside them");
    db.outside("UPDATE breath_session_stats SET completion_type = 'skipped' WHERE completion_type = 'finished'");
    check("outside update");
    db.conn.lock()->execute("DELETE FROM breath_session_stats WHERE id = 2");
    check("delete through the shared connection");
    // A start stored as a blob sorts after every text; it cannot be read and is left out.
    auto before = repo().find_all();
    db.outside(
        "INSERT INTO breath_session_stats (started_date, completion_type, sequences) VALUES (x'41', 'finished', '[]')");
    EXPECT_FALSE(repo().find_all());
    EXPECT_EQ(kept(*repo().summaries()), fresh(*before));
}

// The summaries kept in the database answer as a fresh read of the table, whatever wrote it while
// no store held it in memory (as between two runs of the program): an older version that knows
// nothing of them, an outside tool changing, moving, deleting or damaging rows, or one that broke
// the kept summaries themselves. A store that finds them in order writes nothing.
TEST_F(StatsStore, KeptSummariesAnswerAsAFreshReadWhateverWroteTheTable) {
    const std::string seq = R"('[{"phases":[{"phase_type":"inhale","duration_ms":3000,"completion_rate":0.1},)"
                            R"({"phase_type":"exhale","duration_ms":7000,"completion_rate":1}]}]')";
    const std::string rows =
        "INSERT INTO breath_session_stats (id, started_date, completed_date, completion_type, sequences) VALUES ";
    auto changes = [&] { return db.conn.lock()->total_changes(); };
    auto check = [&](std::string_view step) {
        SCOPED_TRACE(step);
        auto all = repo().find_all();
        ASSERT_TRUE(all) << all.error().text();
        BreathSessionStatsRepository started(db.conn);
        auto read = started.summaries();
        ASSERT_TRUE(read);
        EXPECT_EQ(kept(*read), fresh(*all));
        const auto before = changes();
        BreathSessionStatsRepository next(db.conn);
        EXPECT_EQ(kept(*next.summaries()), fresh(*all));
        EXPECT_EQ(changes(), before);
    };
    // Recorded newest first, so that the ids descend where the starts ascend.
    db.record({session("2025-03-11T09:00:00Z", kSnoozed),
               session("2025-03-10T11:00:00.250Z", kSkipped, {{kInhale, 4000, 0.3}, {kExhale, 1, 1e308}}),
               session("2025-03-10T10:00:00Z")});
    check("recorded");
    const std::pair<std::string_view, std::string> steps[] = {
        {"an older version records a session",
         rows + "(NULL, '2025-03-12 08:00:00+00:00', NULL, 'finished', " + seq + ")"},
        {"a row's phases change in place", "UPDATE breath_session_stats SET sequences = " + seq + " WHERE id = 1"},
        {"a rate changes and the text keeps its length",
         "UPDATE breath_session_stats SET sequences = replace(sequences, '0.3', '0.4') WHERE id = 2"},
        {"a start moves", "UPDATE breath_session_stats SET started_date = '2025-03-09 10:00:00+00:00' WHERE id = 3"},
        {"a start in another shape",
         "UPDATE breath_session_stats SET started_date = '2025-03-09T12:00:00Z' WHERE id = 4"},
        {"the newest row goes and its id comes back", "DELETE FROM breath_session_stats WHERE id = 4; " + rows +
                                                          "(4, '2025-03-13 08:00:00+00:00', NULL, 'snoozed', '[]')"},
        {"a row goes", "DELETE FROM breath_session_stats WHERE id = 1"},
        {"a trigger goes before a change",
         "DROP TRIGGER breath_session_stats_summary_on_update; UPDATE breath_session_stats SET completion_type = "
         "'finished'"},
        {"kept summaries are overwritten",
         "UPDATE breath_session_stats_summary SET summary = x'0100' WHERE id = 2; "
         "UPDATE breath_session_stats_summary SET summary = 'text' WHERE id = 3"},
        {"a kept summary for no row", "INSERT INTO breath_session_stats_summary VALUES (9, x'02')"},
    };
    for (const auto& [step, sql] : steps) {
        db.outside(sql);
        check(step);
    }

    // With the kept summaries' table gone, its triggers would refuse every insert: the recording
    // takes them away and succeeds; the next read makes everything again.
    db.outside("DROP TABLE breath_session_stats_summary");
    db.record({session("2025-03-14T08:00:00Z")});
    check("recorded after the table went");

    // A store that has read keeps the summary of each session it records: the next start writes nothing.
    ASSERT_TRUE(repo().summaries());
    db.record({session("2025-03-15T08:00:00.5Z", kSkipped, {{kExhale, 2500, 0.7}})});
    {
        const auto before = changes();
        BreathSessionStatsRepository started(db.conn);
        EXPECT_EQ(kept(*started.summaries()), fresh(*repo().find_all()));
        EXPECT_EQ(changes(), before);
    }

    // A row damaged between two runs is left out, though its summary was kept while it was sound.
    db.outside("UPDATE breath_session_stats SET completion_type = 'done' WHERE id = 2");
    LogCapture log;
    BreathSessionStatsRepository started(db.conn);
    EXPECT_EQ(started.summaries()->refs.size(), 4u);
    EXPECT_THAT(log.lines(),
                ElementsAre("WARN zeduv_data::data::stats::stats_repository breath_session_stats row 2 left "
                            "out of the statistics: Conversion error from type Text at index: 3, invalid "
                            "BreathSessionCompletionType: done"));
}

// The summaries are kept from the start-up that finds none (the first after an update from a
// version that kept none) and from every recording on, so that the first statistics read of a
// run, the first ever included, only reads them.
TEST_F(StatsStore, SummariesAreKeptFromStartUpAndEveryRecordingOn) {
    // The database as an earlier version leaves it: rows and no kept summaries.
    db.record({session("2025-03-10T10:00:00Z"), session("2025-03-11T10:00:00.5Z", kSkipped, {{kExhale, 2500, 0.7}})});
    db.outside(
        "DROP TRIGGER breath_session_stats_summary_on_insert; DROP TRIGGER breath_session_stats_summary_on_update; "
        "DROP TRIGGER breath_session_stats_summary_on_delete; DROP TABLE breath_session_stats_summary; "
        "INSERT INTO breath_session_stats (started_date, completion_type, sequences) "
        "VALUES ('2025-03-12 08:00:00+00:00', 'snoozed', '[]')");
    auto started = db.open();
    const auto first_read_only_reads = [&](std::string_view step) {
        SCOPED_TRACE(step);
        const auto before = started.lock()->total_changes();
        BreathSessionStatsRepository store(started);
        auto read = store.summaries();
        ASSERT_TRUE(read);
        EXPECT_EQ(kept(*read), fresh(*repo().find_all()));
        EXPECT_EQ(started.lock()->total_changes(), before);
    };
    first_read_only_reads("after the start-up");

    // Sessions recorded in a run before any statistics read.
    {
        SessionStatsStore store{BreathSessionStatsRepository(started)};
        for (const auto& payload : {session("2025-03-13T08:00:00Z"), session("2025-03-13T09:00:00.25Z", kSnoozed)})
            ASSERT_TRUE(db.run(stats_repository::breath_session_stats_create(store, payload)));
    }
    first_read_only_reads("after recordings");
}

// Where the summaries cannot be kept in the database, the statistics are answered from the rows
// all the same, with one warning.
TEST_F(StatsStore, SummariesThatCannotBeKeptAreMadeFromTheRows) {
    db.record({session("2025-03-10T10:00:00Z"), session("2025-03-11T10:00:00Z", kSkipped)});
    db.outside(
        "DROP TRIGGER breath_session_stats_summary_on_insert; DROP TRIGGER breath_session_stats_summary_on_update; "
        "DROP TRIGGER breath_session_stats_summary_on_delete; DROP TABLE breath_session_stats_summary; "
        "CREATE VIEW breath_session_stats_summary AS SELECT 1 AS id, x'00' AS summary");
    LogCapture log;
    BreathSessionStatsRepository started(db.conn);
    EXPECT_EQ(kept(*started.summaries()), fresh(*repo().find_all()));
    db.outside("UPDATE breath_session_stats SET completion_type = 'snoozed' WHERE id = 1");
    EXPECT_EQ(kept(*started.summaries()), fresh(*repo().find_all()));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0],
                ::testing::StartsWith("WARN zeduv_data::data::stats::stats_repository session summaries "
                                      "are not kept in the database: "));
    db.record({session("2025-03-12T10:00:00Z")});
    EXPECT_EQ(repo().summaries()->refs.size(), 3u);
}

// A record the database refuses because the disk is full (here: it may not grow) is kept, in
// memory and in the pending file beside it, and written once: before the next record, or at the
// next start.
TEST_F(StatsStore, RecordsRefusedOnAFullDiskAreKeptAndWrittenOnce) {
    const auto pending_file = db.dir.path / "pending_sessions.json";
    const auto full = [&](bool on) {
        auto conn = db.conn.lock();
        const auto pages = conn->query_int64("PRAGMA page_count");
        ASSERT_TRUE(conn->execute_batch(on ? fmt::format("PRAGMA max_page_count = {}", *pages)
                                           : std::string("PRAGMA max_page_count = 1073741823")));
    };
    // Enough phases that a record needs pages of its own.
    const std::vector<Phase> long_session(300, Phase{kInhale, 4000, 0.5});
    const auto big = [&](std::string_view started) { return session(started, kFinished, long_session); };
    const auto starts = [&] {
        std::vector<std::string> out;
        const auto all = repo().find_all();
        for (const auto& r : *all) out.push_back(cal::db_text(r.started_date));
        return out;
    };
    SessionStatsStore store{BreathSessionStatsRepository(db.conn, pending_file)};
    const auto record = [&](const BreathSessionStatsCreatePayload& p) {
        return db.run(stats_repository::breath_session_stats_create(store, p));
    };

    ASSERT_TRUE(record(session("2025-03-10T08:00:00Z")));
    full(true);
    LogCapture log;
    EXPECT_EQ(record(big("2025-03-10T09:00:00Z")),
              CommandResult<BreathSessionStats>(std::unexpected("Storage error: database or disk is full")));
    EXPECT_EQ(record(big("2025-03-10T10:00:00Z")).error(), "Storage error: database or disk is full");
    EXPECT_THAT(log.lines(),
                ::testing::Contains("WARN zeduv_data::data::stats::stats_repository the session started at 2025-03-10 "
                                    "09:00:00+00:00 is kept and recorded once the database takes it: database or disk "
                                    "is full"));
    EXPECT_THAT(starts(), ElementsAre("2025-03-10 08:00:00+00:00"));
    auto waiting =
        platform::json::from_text<std::vector<BreathSessionStatsCreatePayload>>(zeduv_test::read_file(pending_file));
    ASSERT_TRUE(waiting);
    EXPECT_EQ(*waiting, (std::vector{big("2025-03-10T09:00:00Z"), big("2025-03-10T10:00:00Z")}));

    // Room again: the kept records go first, then the new one.
    full(false);
    auto next = record(session("2025-03-10T11:00:00Z"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->id, 4);
    EXPECT_THAT(starts(), ElementsAre("2025-03-10 11:00:00+00:00", "2025-03-10 10:00:00+00:00",
                                      "2025-03-10 09:00:00+00:00", "2025-03-10 08:00:00+00:00"));
    EXPECT_FALSE(std::filesystem::exists(pending_file));
    EXPECT_EQ(kept(*repo().summaries()), fresh(*repo().find_all()));

    // Refused at the end of a run: the next start writes it, once, also where the run that wrote
    // it ended before it could forget it.
    full(true);
    EXPECT_FALSE(record(big("2025-03-10T12:00:00Z")));
    const std::string left = zeduv_test::read_file(pending_file);
    full(false);
    const BreathSessionStatsRepository restarted(db.conn, pending_file);
    EXPECT_EQ(restarted.write_pending().value_or(99), 1u);
    EXPECT_FALSE(std::filesystem::exists(pending_file));
    ASSERT_TRUE(platform::fs::replace_file(pending_file, left));
    EXPECT_EQ(BreathSessionStatsRepository(db.conn, pending_file).write_pending().value_or(99), 0u);
    EXPECT_FALSE(std::filesystem::exists(pending_file));
    EXPECT_EQ(starts().size(), 5u);
    EXPECT_EQ(starts().front(), "2025-03-10 12:00:00+00:00");

    // A pending file that cannot be read is set aside, never read again.
    ASSERT_TRUE(platform::fs::replace_file(pending_file, "[{"));
    EXPECT_EQ(BreathSessionStatsRepository(db.conn, pending_file).write_pending().value_or(99), 0u);
    EXPECT_FALSE(std::filesystem::exists(pending_file));
    EXPECT_EQ(zeduv_test::read_file(db.dir.path / "pending_sessions.json.invalid"), "[{");
    EXPECT_EQ(starts().size(), 5u);
}

// Where the pending file cannot be written (here a folder stands in its place, as a full disk or
// a read-only folder would refuse it), the refused records wait in the reserve file; the next
// start reads them from there, and once the pending file can be written the reserve goes.
TEST_F(StatsStore, RecordsThePendingFileCannotTakeWaitInTheReserve) {
    const auto pending_file = db.dir.path / "pending_sessions.json";
    const auto reserve_file = db.dir.path / "runtime" / "com.zeduv.app" / "pending_sessions.json";
    const auto read_only = [&](bool on) {
        ASSERT_TRUE(db.conn.lock()->execute_batch(on ? "PRAGMA query_only = ON" : "PRAGMA query_only = OFF"));
    };
    std::filesystem::create_directories(pending_file);
    read_only(true);
    {
        const BreathSessionStatsRepository store(db.conn, pending_file, reserve_file);
        LogCapture log;
        EXPECT_FALSE(store.create(session("2025-03-10T09:00:00Z")));
        EXPECT_THAT(log.lines(), ::testing::Contains(::testing::StartsWith(fmt::format(
                                     "WARN zeduv_data::data::stats::stats_repository 1 sessions waiting to be "
                                     "recorded are kept in {} until {} can be written: ",
                                     reserve_file.string(), pending_file.string()))));
    }
    auto waiting =
        platform::json::from_text<std::vector<BreathSessionStatsCreatePayload>>(zeduv_test::read_file(reserve_file));
    ASSERT_TRUE(waiting);
    EXPECT_EQ(*waiting, std::vector{session("2025-03-10T09:00:00Z")});

    // The run ended (a crash: nothing more was written). The next start finds the record in the
    // reserve, which keeps it while the database refuses it; once the database takes it, neither
    // file is left.
    std::filesystem::remove(pending_file);
    const BreathSessionStatsRepository restarted(db.conn, pending_file, reserve_file);
    EXPECT_FALSE(restarted.write_pending());
    EXPECT_EQ(restarted.pending_count(), 1u);
    EXPECT_TRUE(std::filesystem::exists(reserve_file));
    read_only(false);
    EXPECT_EQ(restarted.write_kept().value_or(99), 1u);
    EXPECT_FALSE(std::filesystem::exists(pending_file));
    EXPECT_FALSE(std::filesystem::exists(reserve_file));
    EXPECT_EQ(repo().find_all()->size(), 1u);
}

TEST_F(StatsStore, RecordingCommandLogsAFailureOnceAndStoresNothing) {
    LogCapture log;
    db.outside("CREATE TRIGGER refuse BEFORE INSERT ON breath_session_stats BEGIN SELECT RAISE(ABORT, 'boom'); END");
    auto refused = db.run(stats_repository::breath_session_stats_create(db.store, session("2025-03-10T10:00:00Z")));
    EXPECT_EQ(refused, CommandResult<BreathSessionStats>(std::unexpected("Storage error: boom")));
    auto not_finite = session("2025-03-10T10:00:00Z");
    not_finite.sequences.list[0].phases[0].completion_rate = std::numeric_limits<double>::infinity();
    EXPECT_EQ(db.run(stats_repository::breath_session_stats_create(db.store, not_finite)).error(),
              "Invalid entity: completion_rate must be a finite number");
    EXPECT_THAT(log.lines(),
                ElementsAre("ERROR zeduv_data::data::stats::stats_repository breath_session_stats_create failed: "
                            "Storage error: boom",
                            "ERROR zeduv_data::data::stats::stats_repository breath_session_stats_create failed: "
                            "Invalid entity: completion_rate must be a finite number"));
    db.outside("DROP TRIGGER refuse");
    EXPECT_EQ(repo().find_all()->size(), 0u);
    EXPECT_EQ(db.run(stats_repository::breath_session_stats_create(db.store, session("2025-03-10T10:00:00Z")))->id, 1);
}

}  // namespace
