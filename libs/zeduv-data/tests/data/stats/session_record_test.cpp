// The session record: its two figures, its JSON forms over the command boundary and the
// payloads the recording command refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "stats_support.hpp"

namespace {

using namespace zeduv_data::data::stats::testing;

// Completion is the mean rate of the phases other than countdowns, taken over all sequences
// together; breathing seconds sum each such phase's duration times its rate. With no such phase
// both are 0, so the mean must not divide by a count of zero.
TEST(SessionRecord, CompletionAndBreathingSecondsCountBreathingPhasesOnly) {
    const struct {
        std::string_view name;
        BreathSessionSequences sequences;
        // Full inhale and half exhale of 4000 ms give (1.0 + 0.5) / 2 = 0.75 and 4 + 2 = 6 s, the
        // countdown adding to neither. The unclamped case gives (1.2 - 0.5) / 2 = 0.35 and 1.2 -
        // 1.0 = 0.2 s. The mean is not weighted by duration: 1000 ms at 1.0 beside 9000 ms at 0.0
        // is 0.5, not 0.1.
        double completion, breathing_seconds;
    } cases[] = {
        {"no sequences", {}, 0, 0},
        {"a sequence without phases", {{{}}}, 0, 0},
        {"countdowns only", {{{{{kCountdown, 3000, 1.0}, {kCountdown, 5000, 0.5}}}}}, 0, 0},
        {"countdown, full inhale, half exhale",
         {{{{{kCountdown, 3000, 1.0}, {kInhale, 4000, 1.0}, {kExhale, 4000, 0.5}}}}},
         0.75,
         6.0},
        {"each phase counts once, whatever its length",
         {{{{{kInhale, 1000, 1.0}}}, {{{kHoldOut, 9000, 0.0}}}}},
         0.5,
         1.0},
        {"rates are not clamped", {{{{{kInhale, 1000, 1.2}, {kHoldIn, 2000, -0.5}}}}}, 0.35, 0.2},
    };
    for (const auto& c : cases) {
        const BreathSessionStats record{1, at("2025-03-10T10:00:00Z"), std::nullopt, kFinished, c.sequences};
        // Compared within a few units in the last place, since sums such as 1.2 - 1.0 need not
        // round to the literal 0.2.
        EXPECT_DOUBLE_EQ(record.completion(), c.completion) << c.name;
        EXPECT_DOUBLE_EQ(record.breathing_seconds(), c.breathing_seconds) << c.name;
        const SessionSummary s = summarize(record);
        // Exact equality here, unlike above: the summary has to carry the very doubles the
        // record's own methods return, so both must add up in a way that rounds alike.
        EXPECT_EQ(s.completion, record.completion()) << c.name;
        EXPECT_EQ(s.breathing_seconds, record.breathing_seconds()) << c.name;
    }
}

TEST(SessionRecord, JsonFormsOverTheCommandBoundary) {
    // The input varies what the reader tolerates: a rate written as the integer 1, phase members
    // in another order, an unknown member, a start with an offset, and an end with a space in
    // place of the T.
    const auto payload = pj::from_text<BreathSessionStatsCreatePayload>(
        R"({"sequences":[{"phases":[{"phase_type":"countdown","duration_ms":3000,"completion_rate":1},)"
        R"({"phase_type":"inhale","duration_ms":4000,"completion_rate":1.0},)"
        R"({"completion_rate":0.5,"phase_type":"exhale","duration_ms":4000}]},{"phases":[]}],)"
        R"("completion_type":"snoozed","started_date":"2025-03-10T12:00:00+02:00",)"
        R"("completed_date":"2025-03-10 10:01:00.250Z","note":"ignored"})");
    ASSERT_TRUE(payload) << payload.error().message();
    // 12:00 at +02:00 is 10:00 UTC; the offset is applied on reading and does not survive into the
    // output below.
    EXPECT_EQ(payload->started_date, at("2025-03-10T10:00:00Z"));
    EXPECT_EQ(payload->completion_type, kSnoozed);

    // The payload has no id, so the test supplies 7, as a stored row would.
    const BreathSessionStats record{7, payload->started_date, payload->completed_date, payload->completion_type,
                                    payload->sequences};
    // The output has one fixed form whatever the input looked like: UTC with T and Z, members in a
    // set order, the rate 1 as 1.0, and a sequence without phases kept as an empty list.
    EXPECT_EQ(pj::to_text(record),
              R"({"id":7,"started_date":"2025-03-10T10:00:00Z","completed_date":"2025-03-10T10:01:00.250Z",)"
              R"("completion_type":"snoozed","sequences":[{"phases":[)"
              R"({"phase_type":"countdown","duration_ms":3000,"completion_rate":1.0},)"
              R"({"phase_type":"inhale","duration_ms":4000,"completion_rate":1.0},)"
              R"({"phase_type":"exhale","duration_ms":4000,"completion_rate":0.5}]},{"phases":[]}]})");

    // The end may be null or left out; members may also come as an array in declaration order.
    for (std::string_view text :
         {R"({"started_date":"2025-03-10T10:00:00Z","completion_type":"skipped","sequences":[]})",
          R"({"started_date":"2025-03-10T10:00:00Z","completed_date":null,"completion_type":"skipped","sequences":[]})",
          R"(["2025-03-10T10:00:00Z",null,"skipped",[]])"}) {
        auto read = pj::from_text<BreathSessionStatsCreatePayload>(text);
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(read->completed_date, std::nullopt);
        // An absent end is written as an explicit null, so all three spellings lead to the same
        // text.
        EXPECT_EQ(
            pj::to_text(BreathSessionStats{1, read->started_date, read->completed_date, read->completion_type, {}}),
            R"({"id":1,"started_date":"2025-03-10T10:00:00Z","completed_date":null,"completion_type":"skipped","sequences":[]})");
    }
    // Fractions keep nanosecond precision and end at a full group of three digits: 1 ns needs nine
    // digits, 1 µs six, and the 250 ms above three.
    EXPECT_EQ(
        pj::to_text(BreathSessionStats{
            1, at("2025-03-10T10:00:00.000000001Z"), at("2025-03-10T10:00:00.000001Z"), kFinished, {}}),
        R"({"id":1,"started_date":"2025-03-10T10:00:00.000000001Z","completed_date":"2025-03-10T10:00:00.000001Z",)"
        R"("completion_type":"finished","sequences":[]})");
}

TEST(SessionRecord, UnreadablePayloads) {
    // Wraps one phase in an otherwise valid payload, so that the phase is the only possible cause
    // of the error.
    auto with_phase = [](std::string_view phase) {
        return R"({"started_date":"2025-03-10T10:00:00Z","completion_type":"finished","sequences":[{"phases":[)" +
               std::string(phase) + "]}]}";
    };
    const struct {
        // Owns its text because with_phase returns a temporary; a string_view here would dangle
        // once the table is built. The error can be a view, as it points at literals.
        std::string text;
        std::string_view error;
    } cases[] = {
        {R"({"started_date":"2025-03-10T10:00:00Z","completion_type":"Finished","sequences":[]})",
         "unknown variant `Finished`, expected one of `finished`, `skipped`, `snoozed`"},
        {with_phase(R"({"phase_type":"hold_in","duration_ms":1,"completion_rate":1})"),
         "unknown variant `hold_in`, expected one of `countdown`, `inhale`, `hold-in`, `exhale`, `hold-out`"},
        {with_phase(R"({"phase_type":"inhale","duration_ms":4000.5,"completion_rate":1})"),
         "invalid type: floating point `4000.5`, expected u32"},
        {with_phase(R"({"phase_type":"inhale","duration_ms":-1,"completion_rate":1})"),
         "invalid value: integer `-1`, expected u32"},
        {with_phase(R"({"phase_type":"inhale","duration_ms":4294967296,"completion_rate":1})"),
         "invalid value: integer `4294967296`, expected u32"},
        {with_phase(R"({"phase_type":"inhale","duration_ms":1})"), "missing field `completion_rate`"},
        {R"({"completion_type":"finished","sequences":[]})", "missing field `started_date`"},
        {R"({"note":1})", "missing field `started_date`"},
        {R"({"started_date":"2025-03-10T10:00:00Z"})", "missing field `completion_type`"},
        {R"({"started_date":"2025-03-10T10:00:00","completion_type":"finished","sequences":[]})",
         R"(invalid value: string "2025-03-10T10:00:00", expected an RFC 3339 date and time)"},
        {R"({"started_date":"2025-03-10T10:00:00Z","completion_type":"finished","sequences":{}})",
         "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        // Parsing first leaves only the conversion to fail, and a parsed value has no text
        // positions, so the expected messages name no line or column. Each case must therefore be
        // well-formed JSON. When several members are missing, the first in declaration order is
        // reported: `{"note":1}` names started_date.
        auto read = pj::from_value<BreathSessionStatsCreatePayload>(nlohmann::json::parse(c.text));
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().message(), c.error) << c.text;
    }
    // The other side of the limit refused above: 4294967295 is the largest u32 and must pass,
    // while 4294967296 fails.
    auto largest = pj::from_text<BreathSessionStatsCreatePayload>(
        with_phase(R"({"phase_type":"hold-out","duration_ms":4294967295,"completion_rate":1})"));
    ASSERT_TRUE(largest) << largest.error().message();
    EXPECT_EQ(largest->sequences.list[0].phases[0].duration_ms, 4294967295u);
}

// The stored sequences are summarised in place when they have the writer's compact form; the
// result is bit for bit what the JSON reader's record gives, and any other text is left to it.
TEST(SessionRecord, StoredSequencesReadInPlaceAsTheJsonReaderReadsThem) {
    const Instant start = at("2025-03-10T10:00:00Z");
    // Reads six doubles in a row starting at completion, so those members must stay adjacent and
    // of type double, and the count must follow if they change. Comparing bytes tells -0.0 from
    // 0.0, which == would not. The cycle count is compared by itself.
    auto same = [](const SessionSummary& a, const SessionSummary& b) {
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): bit for bit is the point
        return std::memcmp(&a.completion, &b.completion, sizeof(double) * 6) == 0 &&
               a.breath_cycle_count == b.breath_cycle_count;
    };
    // Written by the writer: always read in place.
    const std::vector<BreathSessionSequences> written = {
        {},
        {{{}}},
        {{{{{kCountdown, 3000, 1.0},
            {kInhale, 4000, 1.0},
            {kHoldIn, 1, 0.1},
            {kExhale, 4294967295, 1e-7},
            {kHoldOut, 0, -0.0}}},
          {{{kExhale, 1000, 1.0}, {kInhale, 999, 1.5e300}, {kInhale, 10, -2.5}}}}},
    };
    for (const auto& sequences : written) {
        // The text comes from the column writer itself, so a change to its format that the
        // in-place reader does not follow fails here.
        const std::string text = sequences_column_text(sequences);
        auto in_place = summarize_stored(start, kSkipped, text);
        // An empty result means the text was declined; for the writer's own form that counts as a
        // failure, even though falling back to the JSON reader would give the right figures.
        ASSERT_TRUE(in_place) << text;
        // The expected side is computed from the original sequences without any text, so this also
        // shows that rates such as 1e-7 and 1.5e300 survive writing and reading bit for bit.
        EXPECT_TRUE(same(*in_place, summarize(start, kSkipped, sequences))) << text;
    }
    // Written by others: read in place only where the reader would read the same.
    const std::string_view others[] = {
        R"([{"phases":[{"phase_type":"inhale","duration_ms":4000,"completion_rate":1}]}])",
        R"([{"phases":[{"phase_type":"inhale","duration_ms":4000,"completion_rate":-0}]}])",
        R"([{"phases":[{"phase_type":"inhale","duration_ms":4000,"completion_rate":-0.0}]}])",
        R"([{"phases":[{"phase_type":"inhale","duration_ms":4000,"completion_rate":12345678901234567890}]}])",
        R"([{"phases":[{"phase_type":"inhale","duration_ms":4000,"completion_rate":1E+2}]}])",
        R"([{"phases":[{"phase_type":"inhale","duration_ms":4000,"completion_rate":1e999}]}])",
        R"([{"phases":[{"phase_type":"inhale","duration_ms":4000,"completion_rate":1e-999}]}])",
        R"([{"phases":[{"phase_type":"inhale","duration_ms":4000,"completion_rate":.5}]}])",
        R"([{"phases":[{"phase_type":"inhale","duration_ms":4000,"completion_rate":1.}]}])",
        R"([{"phases":[{"phase_type":"inhale","duration_ms":04000,"completion_rate":1}]}])",
        R"([{"phases":[{"phase_type":"inhale","duration_ms":4294967296,"completion_rate":1}]}])",
        R"([{"phases":[{"phase_type":"inhale","completion_rate":1,"duration_ms":4000}]}])",
        R"([{"phases":[{"phase_type":"inhale","duration_ms":4000,"completion_rate":1,"x":2}]}])",
        R"([{"phases":[{"phase_type":"inhalex","duration_ms":4000,"completion_rate":1}]}])",
        R"([{"phases":[{"phase_type":"inhale","duration_ms":4000,"completion_rate":inf}]}])",
        R"([{"phases":[]}] )",
        R"( [])",
        R"([{"phases":[]},])",
        R"([{"phases":[]}])",
        R"([])",
        R"([)",
    };
    for (std::string_view text : others) {
        auto reader = pj::from_text<BreathSessionSequences>(text);
        auto in_place = summarize_stored(start, kFinished, text);
        // Declining is acceptable for any of these texts, so the check runs one way only: whatever
        // is taken in place must agree with the reader.
        if (in_place) {
            // Taking a text the reader refuses is the error to catch, for example `.5`, `1.` or
            // `04000`, which are not JSON numbers, or a duration of 4294967296. The assertion also
            // guards the dereference of the reader's result below.
            ASSERT_TRUE(reader) << text;
            EXPECT_TRUE(same(*in_place, summarize(start, kFinished, *reader))) << text;
        }
    }
}

}  // namespace
