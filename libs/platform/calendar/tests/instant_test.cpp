// The two text forms of an instant, read and written, and instants in database columns.
#include "platform/calendar/instant.hpp"

#include <gtest/gtest.h>

#include "platform/calendar/sql.hpp"
#include "platform/json/json.hpp"

namespace platform::calendar {
// GoogleTest finds this by argument-dependent lookup, so it must stand in Instant's own namespace;
// without it a failed comparison would print the object's raw bytes.
inline void PrintTo(const Instant& t, std::ostream* os) { *os << rfc3339(t); }
}  // namespace platform::calendar

namespace {

namespace cal = platform::calendar;
namespace pj = platform::json;
using namespace std::chrono;

// Built from seconds and nanoseconds apart: a nanosecond count since 1970 would overflow for the far years.
cal::Instant at(sys_days day, nanoseconds since_midnight) {
    // Splits the time of day into whole seconds and a remainder that is never negative: 10h +
    // 250ms becomes 36,000 seconds and 250,000,000 nanoseconds.
    const auto s = floor<seconds>(since_midnight);
    return cal::Instant(sys_seconds(day) + s, static_cast<std::uint32_t>((since_midnight - s).count()));
}
constexpr sys_days kMarch10 = 2025y / March / 10;

TEST(Instant, WritesTheFewestFractionDigitsThatHoldTheValue) {
    // Each row is used in both directions, as the expected output and as the input to read back.
    // The rows cover fractions of no, three, six and nine digits, a time before 1970, and both
    // sides of the limits where a year starts to carry a sign.
    const struct {
        cal::Instant t;
        std::string_view rfc, stored;
    } cases[] = {
        {at(kMarch10, 10h), "2025-03-10T10:00:00Z", "2025-03-10 10:00:00+00:00"},
        {at(kMarch10, 10h + 250ms), "2025-03-10T10:00:00.250Z", "2025-03-10 10:00:00.250+00:00"},
        {at(kMarch10, 10h + 1us), "2025-03-10T10:00:00.000001Z", "2025-03-10 10:00:00.000001+00:00"},
        {at(kMarch10, 10h + 120us), "2025-03-10T10:00:00.000120Z", "2025-03-10 10:00:00.000120+00:00"},
        {at(kMarch10, 10h + 999'999'999ns), "2025-03-10T10:00:00.999999999Z", "2025-03-10 10:00:00.999999999+00:00"},
        {at(1969y / December / 31, 23h + 59min + 59s + 500ms), "1969-12-31T23:59:59.500Z",
         "1969-12-31 23:59:59.500+00:00"},
        {at(0y / January / 1, 0s), "0000-01-01T00:00:00Z", "0000-01-01 00:00:00+00:00"},
        {at(9999y / December / 31, 23h + 59min + 59s), "9999-12-31T23:59:59Z", "9999-12-31 23:59:59+00:00"},
        {at(-1y / December / 31, 22h), "-0001-12-31T22:00:00Z", "-0001-12-31 22:00:00+00:00"},
        {at(10000y / January / 1, 1h), "+10000-01-01T01:00:00Z", "+10000-01-01 01:00:00+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cal::rfc3339(c.t), c.rfc);
        EXPECT_EQ(cal::db_text(c.t), c.stored);
        // Whatever is written reads back, the signed years beyond 0000-9999 included.
        EXPECT_EQ(cal::parse_rfc3339(c.rfc), c.t) << c.rfc;
        // An optional compared with a plain value is unequal when empty, so a refused text shows
        // up as an ordinary failure.
        EXPECT_EQ(cal::parse_db_text(c.stored), c.t) << c.stored;
    }
}

TEST(Instant, StoredTextsSortInTimeOrder) {
    // The fractions differ in length on purpose. Text order holds because '+' sorts before '.' and
    // before the digits: "10:00:00+00:00" comes before "10:00:00.000000001+00:00", and
    // ".250+00:00" before ".250000001+00:00".
    const cal::Instant times[] = {at(kMarch10, 10h),       at(kMarch10, 10h + 1ns),   at(kMarch10, 10h + 1us),
                                  at(kMarch10, 10h + 1ms), at(kMarch10, 10h + 250ms), at(kMarch10, 10h + 250ms + 1ns),
                                  at(kMarch10, 10h + 1s)};
    // Comparing neighbours is enough, since both orders are transitive.
    for (std::size_t i = 1; i < std::size(times); ++i) {
        // Guards the table itself: if the times were not rising, the text comparison below would
        // prove nothing, so the test stops here.
        ASSERT_LT(times[i - 1], times[i]);
        EXPECT_LT(cal::db_text(times[i - 1]), cal::db_text(times[i])) << i;
    }
}

TEST(Instant, ReadsOffsetsAndTheAcceptedVariants) {
    const cal::Instant ten = at(kMarch10, 10h);
    // One input with the result expected from each reader; nullopt means refused. Rows where the
    // two differ mark the border between the grammars: the lower-case "t" passes only as RFC 3339,
    // while a missing or shortened offset passes only in the stored form. The bare number fails
    // because 1741 is read as the year and no '-' follows.
    const struct {
        std::string_view text;
        std::optional<cal::Instant> rfc, stored;
    } cases[] = {
        {"2025-03-10T12:00:00+02:00", ten, ten},
        {"2025-03-10 12:00:00+02:00", ten, ten},
        {"2025-03-10t10:00:00z", ten, std::nullopt},
        {"2025-03-10T05:30:00-04:30", ten, ten},
        {"2025-03-10T10:00:00.25Z", at(kMarch10, 10h + 250ms), at(kMarch10, 10h + 250ms)},
        {"2025-03-10T10:00:00.1234567891Z", at(kMarch10, 10h + 123456789ns), at(kMarch10, 10h + 123456789ns)},
        {"2025-03-10T10:00:00", std::nullopt, ten},  // stored: no offset is UTC
        {"2025-03-10 12:00:00+0200", std::nullopt, ten},
        {"2025-03-10 12:00:00+02", std::nullopt, ten},
        {"2025-03-10T00:00:00-00:00", at(kMarch10, 0s), at(kMarch10, 0s)},
        {"2025-03-10T10:00:00.Z", std::nullopt, std::nullopt},
        {"2025-02-29T10:00:00Z", std::nullopt, std::nullopt},
        {"2024-02-29T10:00:00Z", at(2024y / February / 29, 10h), at(2024y / February / 29, 10h)},
        {"2025-03-10T24:00:00Z", std::nullopt, std::nullopt},
        {"2025-03-10T10:00:60Z", std::nullopt, std::nullopt},
        {"2025-03-10T10:00:00+24:00", std::nullopt, std::nullopt},
        {"2025-3-10T10:00:00Z", std::nullopt, std::nullopt},
        {"2025-03-10T10:00:00Z ", std::nullopt, std::nullopt},
        {" 2025-03-10T10:00:00Z", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"1741600800", std::nullopt, std::nullopt},
        {"+2025-03-10T10:00:00Z", ten, ten},
        {"-2025-03-10T10:00:00Z", at(-2025y / March / 10, 10h), at(-2025y / March / 10, 10h)},
        {"+025-03-10T10:00:00Z", std::nullopt, std::nullopt},
        {"+1000000-03-10T10:00:00Z", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The text is added to the message because all rows share this line, and a failure would
        // not tell which one it was.
        EXPECT_EQ(cal::parse_rfc3339(c.text), c.rfc) << c.text;
        EXPECT_EQ(cal::parse_db_text(c.text), c.stored) << c.text;
    }
}

TEST(Instant, JsonFormIsTheRfc3339Text) {
    EXPECT_EQ(pj::to_text(at(kMarch10, 10h + 250ms)), R"("2025-03-10T10:00:00.250Z")");
    // An offset is accepted on input but not kept: the value equals 10:00 UTC.
    EXPECT_EQ(pj::from_text<cal::Instant>(R"("2025-03-10T12:00:00+02:00")"), at(kMarch10, 10h));
    // A date alone is a string, the right JSON type, but does not parse, hence "invalid value";
    // the number below has the wrong type, hence "invalid type".
    EXPECT_EQ(pj::from_value<cal::Instant>(nlohmann::json("2025-03-10")).error().message(),
              R"(invalid value: string "2025-03-10", expected an RFC 3339 date and time)");
    EXPECT_EQ(pj::from_value<cal::Instant>(nlohmann::json(5)).error().message(),
              "invalid type: integer `5`, expected an RFC 3339 date and time");
}

TEST(Instant, ColumnsHoldTextOrSecondsSince1970) {
    // A database in memory is enough, because the query selects literals and needs no table.
    auto conn = platform::sqlite::Connection::open(":memory:");
    ASSERT_TRUE(conn);
    // The literals give one column for each case: valid text, valid seconds, NULL, text that is no
    // date, a real, a blob, and an integer too large.
    auto stmt = conn->prepare(
        "SELECT '2025-03-10 10:00:00+00:00' AS a, 1741600800 AS b, NULL AS c, 'soon' AS d, 2.5 AS e, "
        "x'00' AS f, 99999999999999 AS g");
    ASSERT_TRUE(stmt);
    // Moves to the only row; the columns can be read after this.
    ASSERT_TRUE(stmt->step());
    const cal::Instant ten = at(kMarch10, 10h);
    EXPECT_EQ(cal::column_instant(*stmt, 0), ten);
    // 1741600800 is 20157 days of 86,400 seconds plus 36,000 seconds, which is 10:00 on
    // 2025-03-10.
    EXPECT_EQ(cal::column_instant(*stmt, 1), ten);
    EXPECT_EQ(cal::column_optional_instant(*stmt, 2).value(), std::nullopt);
    // The same NULL that the optional reader takes as nothing is an error for the plain one.
    EXPECT_EQ(cal::column_instant(*stmt, 2).error().message, "Invalid column type Null at index: 2, name: c");
    EXPECT_EQ(cal::column_instant(*stmt, 3).error().message,
              R"(Conversion error from type Text at index: 3, invalid date and time "soon")");
    EXPECT_EQ(cal::column_instant(*stmt, 4).error().message, "Invalid column type Real at index: 4, name: e");
    // The optional reader excuses NULL alone; a blob still fails with the plain reader's message.
    EXPECT_EQ(cal::column_optional_instant(*stmt, 5).error().message, "Invalid column type Blob at index: 5, name: f");
    // Far past 253402300799, the last second accepted, so the range check answers before an
    // Instant is built.
    EXPECT_EQ(cal::column_instant(*stmt, 6).error().message,
              "Conversion error from type Integer at index: 6, timestamp 99999999999999 out of range");
}

}  // namespace
