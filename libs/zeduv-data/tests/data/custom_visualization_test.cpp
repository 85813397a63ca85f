// Custom visualizations over a real database file: the input rules and their messages, the
// store's order, revisions and stored errors, rows written by other tools, and the commands of the
// pages with their texts, log records and change notices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "library_support.hpp"
#include "platform/async/runtime.hpp"
#include "platform/json/json.hpp"
#include "zeduv_data/data/custom_visualization/repository.hpp"

namespace {

using namespace zeduv_data::data;
using namespace zeduv_data::data::custom_visualization;
namespace support = zeduv_data::data::testing;
using support::LogCapture;
using support::outcome;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace pj = platform::json;

// Joins n copies of a unit, so a two-byte unit such as "é" gives n characters but 2n bytes. The
// limit tests use that gap to tell a character count from a byte count.
std::string repeat(std::string_view unit, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
}

// Turns a result into one string, with "ok" for success, so a table can hold accepted and refused
// inputs in the same column.
std::string error_text(const RepositoryResult<void>& r) { return r ? "ok" : r.error().text(); }

// The name limit counts characters while the source limit counts bytes, so the two need different
// boundary inputs. Each refusal is compared with its whole message, because that text is what the
// commands answer.
TEST(CustomVisualizationRules, AcceptOrRefuseWithTheirMessages) {
    const std::string empty_name = "Invalid entity: name must not be empty";
    const std::string long_name = "Invalid entity: name must be at most 100 characters";
    // U+3000 and U+00A0 count as blanks like space, tab and newline, so a name made of nothing
    // else is empty. Length is taken before any trimming: one blank, 99 letters and one blank make
    // 101 characters and are refused.
    const struct {
        std::string name;
        std::string expected;
    } names[] = {
        {repeat("a", 100), "ok"},
        {repeat("a", 101), long_name},
        {repeat("é", 100), "ok"},  // 200 bytes: characters count
        {" \t\n\u3000\u00a0", empty_name},
        {"", empty_name},
        {"  apple  ", "ok"},
        {" " + repeat("a", 99) + " ", long_name},  // the blanks count towards the limit
    };
    for (const auto& c : names) EXPECT_EQ(error_text(validate_name(c.name)), c.expected) << c.name;

    // The limit itself is accepted and one more is refused. An empty description is fine, unlike
    // an empty name or source.
    EXPECT_EQ(error_text(validate_description(repeat("d", 2000))), "ok");
    EXPECT_EQ(error_text(validate_description("")), "ok");
    EXPECT_EQ(error_text(validate_description(repeat("d", 2001))),
              "Invalid entity: description must be at most 2000 characters");

    // The limit is inclusive: 524288 bytes pass and one more fails, with the actual size given in
    // the message.
    EXPECT_EQ(error_text(validate_source(repeat("x", 524288))), "ok");
    EXPECT_EQ(error_text(validate_source(repeat("x", 524289))),
              "Invalid entity: source is 524289 bytes, the limit is 524288");
    // 262145 characters of two bytes each make 524290 bytes. A count of characters would have let
    // this one through.
    EXPECT_EQ(error_text(validate_source(repeat("é", 262145))),  // far fewer characters than bytes
              "Invalid entity: source is 524290 bytes, the limit is 524288");
    // A source of nothing but blanks is treated as empty, although it has four bytes.
    EXPECT_EQ(error_text(validate_source(" \n\t ")), "Invalid entity: source must not be empty");

    // Both axes share one text, so the message does not tell which of them was out of range.
    const std::string offset_text = "Invalid entity: counter_offset x and y must be numbers between -0.5 and 0.5";
    // The bounds are inclusive, and 0.500001 is already too far. The NaN row matters because
    // comparisons with NaN are false: a check that merely asks whether x is below -0.5 or above
    // 0.5 would accept it.
    const struct {
        CounterOffset offset;
        std::string expected;
    } offsets[] = {
        {{0.5, -0.5}, "ok"},          {{0.500001, 0}, offset_text},
        {{0, -0.51}, offset_text},    {{std::nan(""), 0}, offset_text},
        {{0, INFINITY}, offset_text},
    };
    for (const auto& c : offsets) EXPECT_EQ(error_text(validate_counter_offset(c.offset)), c.expected) << c.offset.x;
}

// The parser has three outcomes: the colour exactly as typed, no colour for an empty string, or an
// error that quotes the input. Letter case and the short form are kept, so "#FfF" is neither
// lowered nor widened to six digits.
TEST(CustomVisualizationRules, ColoursAreKeptAsEnteredOrRefusedQuoted) {
    for (std::string ok : {"#abc", "#A1B2C3", "#000000", "#FfF"}) {
        auto parsed = parse_counter_color(ok);
        ASSERT_TRUE(parsed) << ok;
        EXPECT_EQ(*parsed, ok);
    }
    // The result holds a value and that value is an empty optional, so success and the missing
    // colour are checked separately.
    auto none = parse_counter_color("");
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);

    const std::string prefix =
        "Invalid entity: counter_color must be a hex colour like #a1b2c3 or #abc, or \"\" for the default, not ";
    // Blanks around a colour are not trimmed, and quoting makes them visible in the message.
    // "#äöü" takes seven bytes, the same as a six-digit colour, so a byte length alone cannot
    // refuse it. In the last row the quote, backslash and newline come back escaped, which keeps
    // the message on one line.
    const struct {
        std::string colour, refused;
    } bad[] = {
        {"abc", "\"abc\""},       {"#ab", "\"#ab\""},   {"#abcd", "\"#abcd\""},
        {"#abcde", "\"#abcde\""}, {"#abg", "\"#abg\""}, {" #abc", "\" #abc\""},
        {"#abc ", "\"#abc \""},   {"#äöü", "\"#äöü\""}, {"\"#a\\\n", "\"\\\"#a\\\\\\n\""},
    };
    for (const auto& c : bad) {
        auto parsed = parse_counter_color(c.colour);
        ASSERT_FALSE(parsed) << c.colour;
        EXPECT_EQ(parsed.error().text(), prefix + c.refused);
    }
}

// The limit counts code points: 4000 times "é" is 8000 bytes and stays whole, while the 4001st
// character is dropped. Cutting "a😀b😀" to 2 leaves five bytes, one for the letter and four for the
// emoji.
TEST(CustomVisualizationRules, TruncateCutsWholeCharacters) {
    EXPECT_EQ(custom_visualization::truncate(repeat("é", 4000), 4000), repeat("é", 4000));
    EXPECT_EQ(custom_visualization::truncate(repeat("é", 4001), 4000), repeat("é", 4000));
    EXPECT_EQ(custom_visualization::truncate("a😀b😀", 2), "a😀");  // outside the BMP: one character, never split
    EXPECT_EQ(custom_visualization::truncate("", 3), "");
}

TEST(CustomVisualizationRecords, ReadInputsAndWriteEveryMember) {
    // Members may come in any order, the unknown "other" is skipped, and an optional member reads
    // as empty whether it is null, like counter_offset, or absent, like counter_color.
    auto payload = pj::from_text<CustomVisualizationCreatePayload>(
        R"({"source":"x","name":"n","show_counter":true,"description":"","other":1,"counter_offset":null})");
    ASSERT_TRUE(payload) << payload.error().message();
    EXPECT_FALSE(payload->counter_offset);
    EXPECT_FALSE(payload->counter_color);

    // The description may be empty but must be present; leaving it out is an error, not a default.
    auto missing = pj::from_text<CustomVisualizationCreatePayload>(R"({"name":"n","source":"x","show_counter":true})");
    ASSERT_FALSE(missing);
    EXPECT_THAT(missing.error().message(), ::testing::HasSubstr("missing field `description`"));
    // A repeated member is refused, so neither the first nor the last x silently wins.
    auto twice = pj::from_text<CounterOffset>(R"({"x":0,"y":0,"x":1})");
    ASSERT_FALSE(twice);
    EXPECT_THAT(twice.error().message(), ::testing::HasSubstr("duplicate field `x`"));

    // The stack may be left out. The kind is matched by exact case: "timeout" reads and "Timeout"
    // does not.
    auto report = pj::from_text<CustomVisualizationErrorReport>(R"({"kind":"timeout","message":"m"})");
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->stack);
    EXPECT_FALSE(pj::from_text<CustomVisualizationErrorReport>(R"({"kind":"Timeout","message":"m"})"));

    // Members at their defaults are still written: unset optionals as null, zero offsets as 0.0
    // and an unset time as the start of 1970. A reader can therefore count on the keys being
    // there.
    CustomVisualizationSummary s;
    s.id = 3;
    s.name = "n";
    s.revision = 1;
    EXPECT_EQ(pj::to_text(s),
              R"({"id":3,"name":"n","description":"","show_counter":false,"counter_offset":{"x":0.0,"y":0.0},)"
              R"("counter_color":null,"revision":1,"last_error":null,"updated_at":"1970-01-01T00:00:00Z"})");
}

// ---- the store ----

struct Store : ::testing::Test {
    // Must stay above the repository, since members are initialised in declaration order and repo
    // is built from db.conn and db.settings.
    support::TestDatabase db;
    CustomVisualizationRepository repo{db.conn, db.settings};

    // Creates a row with no counter, offset or colour. A failure is recorded with EXPECT, because
    // ASSERT cannot be used in a function that returns a value; the caller then gets a default
    // record.
    CustomVisualization add(std::string name, std::string source = "export default {}") {
        auto created = repo.create({std::move(name), "", std::move(source), false, std::nullopt, std::nullopt});
        EXPECT_TRUE(created) << created.error().text();
        return created.value_or(CustomVisualization{});
    }
    // Reads the stored value as text, past the repository, so a test sees what is in the table and
    // not what the reader makes of it. The column name is formatted into the SQL because a name
    // cannot be bound, while the id is. "?" means the read failed and "NULL" that the column holds
    // null.
    std::string column(std::string_view name, std::int32_t id) {
        auto stmt = db.conn.lock()->prepare(
            fmt::format("SELECT CAST({} AS TEXT) FROM custom_visualization WHERE id = ?1", name));
        EXPECT_TRUE(stmt && stmt->bind(1, id) && stmt->step().value_or(false));
        return stmt->column_optional_text(0).value_or("?").value_or("NULL");
    }
};

TEST_F(Store, ListsByNameWithoutCaseThenById) {
    auto empty = repo.list();
    ASSERT_TRUE(empty);
    EXPECT_THAT(*empty, IsEmpty());
    // The rows get the ids 1, 2 and 3. Plain byte order would put "Banana" first, since capitals
    // sort before small letters; ignoring case gives apple, apple, Banana, and the equal names
    // fall back to their ids, hence 1, 3, 2.
    add("apple");
    add("Banana");
    add("apple");
    auto listed = repo.list();
    ASSERT_TRUE(listed);
    std::vector<std::int32_t> ids;
    for (const auto& s : *listed) ids.push_back(s.id);
    EXPECT_THAT(ids, ElementsAre(1, 3, 2));
}

TEST_F(Store, CreateSettlesDefaultsAndUpdateRaisesTheRevision) {
    // The absent offset is settled as 0, 0 and the empty colour as no colour, stored as NULL and
    // not as an empty string.
    auto created = repo.create({"orb", "d", "export default {}", true, std::nullopt, std::string("")});
    ASSERT_TRUE(created);
    EXPECT_EQ(created->revision, 1);
    EXPECT_EQ(created->counter_offset, (CounterOffset{0, 0}));
    EXPECT_EQ(created->counter_color, std::nullopt);
    EXPECT_EQ(created->created_at, created->updated_at);
    EXPECT_EQ(column("counter_color", 1), "NULL");
    EXPECT_EQ(column("created_at", 1), platform::calendar::db_text(created->created_at));

    // Comparing the JSON texts checks in one go that the row reads back as create returned it,
    // times included.
    auto found = repo.find_by_id(1);
    ASSERT_TRUE(found);
    EXPECT_EQ(pj::to_text(*found), pj::to_text(*created));

    // Stores an error first so that the update below has something to clear. value_or(false) makes
    // a failed call fail the assertion as well as a refused one.
    ASSERT_TRUE(repo.set_error(1, 1, {CustomVisualizationErrorKind::Error, "boom", std::nullopt}).value_or(false));
    // An empty patch still counts as an update: it raises the revision from 1 to 2 and drops the
    // stored error.
    auto updated = repo.update(1, {});
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->revision, 2);
    EXPECT_FALSE(updated->last_error);
    EXPECT_EQ(column("last_error", 1), "NULL");
    // Not strictly greater, because two quick writes can carry the same time.
    EXPECT_GE(updated->updated_at, created->updated_at);
    EXPECT_EQ(updated->created_at, created->created_at);

    CustomVisualizationPatch patch;
    patch.counter_color = "#ABC";
    patch.counter_offset = CounterOffset{0.25, -0.5};
    ASSERT_TRUE(repo.update(1, patch));
    EXPECT_EQ(column("counter_color", 1), "#ABC");
    // Starting from an empty patch leaves the offset out, so this update carries the colour alone.
    // An empty string there clears the stored colour to NULL.
    patch = {};
    patch.counter_color = "";
    ASSERT_TRUE(repo.update(1, patch));
    EXPECT_EQ(column("counter_color", 1), "NULL");
    // One create and three updates: 1, 2, 3, 4.
    EXPECT_EQ(column("revision", 1), "4");
}

TEST_F(Store, FailuresLeaveTheTableAsItWas) {
    add("orb");
    auto missing = repo.update(9, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Entity with id 9 not found");
    // The connection is shared, so a transaction left open by the failed update would swallow the
    // statements that follow it.
    EXPECT_FALSE(db.conn.lock()->in_transaction());

    // The name is valid and the source is not. The update must be refused as a whole: the row
    // keeps its old name and its revision.
    CustomVisualizationPatch bad;
    bad.name = "ok";
    bad.source = " ";
    auto invalid = repo.update(1, bad);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().text(), "Invalid entity: source must not be empty");
    EXPECT_EQ(column("name", 1), "orb");
    EXPECT_EQ(column("revision", 1), "1");

    // The calls return different result types, and outcome() brings them to the type remove()
    // already returns, as the elements of a braced list must share one.
    for (auto result : {outcome(repo.rename(9, "x")), outcome(repo.set_show_counter(9, true)), repo.remove(9),
                        outcome(repo.set_error(9, 1, {}))})
        EXPECT_EQ(error_text(result), "Entity with id 9 not found");
    // Row 1 exists, so here the refusal comes from the name and not from the id.
    EXPECT_EQ(error_text(outcome(repo.rename(1, "  "))), "Invalid entity: name must not be empty");
}

// A rename and the counter switch leave the revision alone, so an error stored for revision 1
// still matches its row afterwards. An update would raise the revision and drop the error.
TEST_F(Store, SmallEditsKeepRevisionAndError) {
    add("orb");
    ASSERT_TRUE(repo.set_error(1, 1, {CustomVisualizationErrorKind::Timeout, "slow", "at x"}).value_or(false));
    const std::string before = column("updated_at", 1);
    auto renamed = repo.rename(1, " Moon ");
    ASSERT_TRUE(renamed);
    // The blanks around the name are stored as given; they matter to the check for emptiness but
    // are not cut off.
    EXPECT_EQ(renamed->name, " Moon ");
    EXPECT_EQ(renamed->revision, 1);
    ASSERT_TRUE(renamed->last_error);
    EXPECT_EQ(renamed->last_error->message, "slow");
    auto shown = repo.set_show_counter(1, false);  // the value it already has: still written
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->revision, 1);
    EXPECT_TRUE(shown->last_error);
    EXPECT_GE(column("updated_at", 1), before);
}

TEST_F(Store, DeleteRefusesTheSelectedVisualization) {
    add("orb");
    // The repository looks at the shared settings at each call, so changing the selection here
    // takes effect without building it anew.
    db.settings->selected_visualization = 1;
    EXPECT_EQ(error_text(repo.remove(1)), "Entity with id 1 is in use");
    db.settings->selected_visualization = 7;  // no such row: still in use
    EXPECT_EQ(error_text(repo.remove(7)), "Entity with id 7 is in use");
    // The selection is now 7, which frees row 1. The second removal finds no row and says so.
    EXPECT_EQ(error_text(repo.remove(1)), "ok");
    EXPECT_EQ(error_text(repo.remove(1)), "Entity with id 1 not found");
}

TEST_F(Store, ErrorsBelongToTheirRevision) {
    add("orb");
    ASSERT_TRUE(repo.update(1, {}));  // revision 2
    // A report for a revision the row has left behind is not an error: the call succeeds with
    // false and stores nothing.
    auto outdated = repo.set_error(1, 1, {CustomVisualizationErrorKind::Error, "old", std::nullopt});
    ASSERT_TRUE(outdated);
    EXPECT_FALSE(*outdated);
    EXPECT_EQ(column("last_error", 1), "NULL");

    // The message has one character more than is kept and is cut to 4000, while a stack of 16000
    // characters is stored whole.
    const std::string stack = repeat("s", 16000);
    auto stored = repo.set_error(1, 2, {CustomVisualizationErrorKind::Error, repeat("é", 4001), stack});
    ASSERT_TRUE(stored);
    EXPECT_TRUE(*stored);
    auto found = repo.find_by_id(1);
    ASSERT_TRUE(found && found->last_error);
    EXPECT_EQ(found->last_error->message, repeat("é", 4000));
    EXPECT_EQ(found->last_error->stack, stack);
    EXPECT_EQ(found->last_error->revision, 2);
    EXPECT_THAT(column("last_error", 1), ::testing::StartsWith(R"({"kind":"error","message":"éé)"));

    // Clearing answers true when it removed an error. A wrong revision, an error already cleared
    // and a missing row all answer false; set_error, by contrast, treats a missing row as an
    // error.
    EXPECT_FALSE(repo.clear_error(1, 1).value());
    EXPECT_TRUE(repo.clear_error(1, 2).value());
    EXPECT_FALSE(repo.clear_error(1, 2).value());
    EXPECT_FALSE(repo.clear_error(9, 2).value());
}

TEST_F(Store, ReadsRowsOtherToolsWroteAndRefusesBrokenOnes) {
    // The row differs from the store's own form: show_counter is 2, which reads as true, and the
    // JSON has its members in another order, lacks the stack and carries a zone offset. Reading
    // settles this: 12:00 at +02:00 comes back as 10:00Z and the stack as null.
    db.exec(
        "INSERT INTO custom_visualization (id, name, source, revision, show_counter, counter_offset_x, "
        "counter_offset_y, last_error, created_at, updated_at) VALUES "
        "(1, 'a', 's', 1, 2, 0, -0.25, "
        "'{\"at\":\"2025-03-10T12:00:00+02:00\",\"revision\":1,\"message\":\"m\",\"kind\":\"error\"}', "
        "'2025-03-10T10:00:00Z', '2025-03-10 10:00:00')");  // no zone: taken as UTC
    db.exec("UPDATE custom_visualization SET counter_offset_x = 0 WHERE id = 1");
    auto found = repo.find_by_id(1);
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_TRUE(found->show_counter);
    EXPECT_EQ(found->counter_offset, (CounterOffset{0, -0.25}));
    EXPECT_EQ(pj::to_text(*found->last_error),
              R"({"kind":"error","message":"m","stack":null,"revision":1,"at":"2025-03-10T10:00:00Z"})");
    EXPECT_EQ(platform::calendar::rfc3339(found->created_at), "2025-03-10T10:00:00Z");
    EXPECT_EQ(platform::calendar::rfc3339(found->updated_at), "2025-03-10T10:00:00Z");

    // The first text is valid JSON without the required members, the second is no JSON at all.
    // Either one fails the whole list, so a broken row is reported and not left out.
    for (std::string_view broken : {"{}", "not json"}) {
        db.exec(fmt::format("UPDATE custom_visualization SET last_error = '{}' WHERE id = 1", broken));
        auto listed = repo.list();
        ASSERT_FALSE(listed) << broken;
        EXPECT_THAT(listed.error().text(), ::testing::StartsWith("Storage error: ")) << broken;
    }
}

// ---- the commands ----

struct Commands : Store {
    // Built from the same repository, so a row written directly through repo is visible to the
    // commands; the tests set up their rows that way.
    CustomVisualizationStore store{repo};
    platform::async::Runtime runtime{2, 1};
    std::vector<CustomVisualizationChanged> notices;
    // Collects the notices in the order they are sent. The vector has no lock of its own: tests
    // read it after run() has returned.
    Notify notify = [this](const CustomVisualizationChanged& c) { notices.push_back(c); };

    template <class T>
    T run(boost::asio::awaitable<T> task) {
        // Blocks until the command has finished, so its notices and log records are complete
        // before the next line looks at them.
        return runtime.block_on(std::move(task));
    }
};

TEST_F(Commands, AnswerTheirTextsAndAnnounceOnlyChanges) {
    LogCapture log;
    add("orb");

    // A refused edit and a failed read must leave the list of notices empty.
    auto blank = run(custom_visualization_rename(store, notify, 1, " "));
    EXPECT_EQ(blank.error(), "Invalid entity: name must not be empty");
    auto missing = run(custom_visualization_find_by_id(store, 4));
    EXPECT_EQ(missing.error(), "Entity with id 4 not found");
    EXPECT_THAT(notices, IsEmpty());

    auto renamed = run(custom_visualization_rename(store, notify, 1, "Moon"));
    ASSERT_TRUE(renamed);
    auto counted = run(custom_visualization_set_show_counter(store, notify, 1, false));
    ASSERT_TRUE(counted);

    db.settings->selected_visualization = 1;
    // The command replaces the store's "Entity with id 1 is in use" with a sentence for the page.
    // Other errors, such as a missing row, keep the store's text.
    auto in_use = run(custom_visualization_delete(store, notify, 1));
    EXPECT_EQ(in_use.error(), "This visualization is in use. Pick another style first.");
    db.settings->selected_visualization.reset();
    EXPECT_TRUE(run(custom_visualization_delete(store, notify, 1)));
    EXPECT_EQ(run(custom_visualization_delete(store, notify, 1)).error(), "Entity with id 1 not found");

    using C = CustomVisualizationChange;
    // Both edits announce revision 1 because neither raises it, and the deletion carries revision
    // 0. The refused rename and the two failed deletions add nothing.
    EXPECT_THAT(notices,
                ElementsAre(CustomVisualizationChanged{1, 1, C::Updated}, CustomVisualizationChanged{1, 1, C::Updated},
                            CustomVisualizationChanged{1, 0, C::Deleted}));
    EXPECT_THAT(log.lines(), IsEmpty());  // failures of the page's reads and edits are debug records
}

TEST_F(Commands, ReportsAndClearsFollowTheRevision) {
    add("orb");
    ASSERT_TRUE(repo.update(1, {}));  // revision 2
    LogCapture log;
    using K = CustomVisualizationErrorKind;

    // The row is at revision 2, so this report is too late: the command still succeeds, but stores
    // nothing and announces nothing.
    EXPECT_TRUE(run(custom_visualization_report_error(store, notify, 1, 1, {K::Error, "old\nline", std::nullopt})));
    EXPECT_EQ(column("last_error", 1), "NULL");
    EXPECT_THAT(notices, IsEmpty());

    EXPECT_TRUE(run(custom_visualization_report_error(store, notify, 1, 2, {K::Timeout, "slow", std::nullopt})));
    EXPECT_EQ(run(custom_visualization_report_error(store, notify, 5, 1, {K::Error, "x", std::nullopt})).error(),
              "Entity with id 5 not found");
    // The first call removes the error; the second has nothing left to remove, and row 8 does not
    // exist. All three succeed, yet just the first sends a notice.
    EXPECT_TRUE(run(custom_visualization_clear_error(store, notify, 1, 2)));
    EXPECT_TRUE(run(custom_visualization_clear_error(store, notify, 1, 2)));
    EXPECT_TRUE(run(custom_visualization_clear_error(store, notify, 8, 2)));

    using C = CustomVisualizationChange;
    EXPECT_THAT(notices, ElementsAre(CustomVisualizationChanged{1, 2, C::ErrorReported},
                                     CustomVisualizationChanged{1, 2, C::ErrorCleared}));
    const std::string target = " zeduv_data::data::custom_visualization ";
    auto lines = log.lines();
    // Stops here on a wrong count, since the checks below index into the list. Three reports give
    // three warnings, the missing row adds an error and the one effective clear an info record.
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
    // The outdated report is logged although it is not stored. Its message holds a line break, so
    // the check ends at "old"; the count of five shows that the rest does not become a record of
    // its own.
    EXPECT_THAT(lines[0], ::testing::StartsWith("WARN" + target + "custom visualization 1 r1 failed (Error): old"));
    EXPECT_EQ(lines[1], "WARN" + target + "custom visualization 1 r2 failed (Timeout): slow");
    EXPECT_EQ(lines[2], "WARN" + target + "custom visualization 5 r1 failed (Error): x");
    EXPECT_EQ(lines[3], "ERROR" + target + "custom_visualization_report_error failed id=5: Entity with id 5 not found");
    EXPECT_EQ(lines[4], "INFO" + target + "custom visualization 1 r2 runs again, cleared its last error");
}

}  // namespace
