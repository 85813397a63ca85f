/*
 * Turns instants into text and back. Both writers go through one format function and differ just
 * in separator and suffix; both readers go through one parse function, where an Offsets value
 * picks the grammar. The parser walks the text once with a Scanner, checks the ranges of the
 * fields, then takes the offset away to reach UTC. A step that fails gives nullopt, with no reason
 * attached.
 */
#include "platform/calendar/instant.hpp"

#include <fmt/format.h>

namespace platform::calendar {

namespace chr = std::chrono;

namespace {

// "2025-03-10", "-0001-12-31", "+10000-01-01".
void append_date(std::string& out, chr::sys_days day) {
    const chr::year_month_day ymd{day};
    const int year = static_cast<int>(ymd.year());
    // The sign is written apart because a width counts it: "{:04}" would turn -1 into "-001",
    // which Scanner::year refuses for having three digits.
    if (year < 0) fmt::format_to(std::back_inserter(out), "-{:04}", -year);
    else if (year > 9999) fmt::format_to(std::back_inserter(out), "+{}", year);
    else fmt::format_to(std::back_inserter(out), "{:04}", year);
    fmt::format_to(std::back_inserter(out), "-{:02}-{:02}", static_cast<unsigned>(ymd.month()),
                   static_cast<unsigned>(ymd.day()));
}

// The date, `separator`, the time of day to the second and the fraction of 3, 6 or 9 digits.
std::string format(Instant t, char separator) {
    std::string out;
    // A date with a four-digit year, separator, time and nine-digit fraction take 10 + 1 + 8 + 10
    // characters, and the caller's suffix up to 6 more; a minus sign makes 36.
    out.reserve(36);
    const chr::sys_days day = t.utc_date();
    append_date(out, day);
    // The day is rounded down, so this difference lies within 0 to 86399 seconds before 1970 too:
    // second -1 is 23:59:59 of 1969-12-31.
    const chr::hh_mm_ss<chr::seconds> time{t.seconds() - day};
    fmt::format_to(std::back_inserter(out), "{}{:02}:{:02}:{:02}", separator, time.hours().count(),
                   time.minutes().count(), time.seconds().count());
    const std::uint32_t ns = t.nanos();
    if (ns == 0) return out;
    // The zero padding keeps the digits in their places: 120,000 ns is no whole number of
    // milliseconds but is 120 microseconds, written ".000120".
    if (ns % 1'000'000 == 0) fmt::format_to(std::back_inserter(out), ".{:03}", ns / 1'000'000);
    else if (ns % 1'000 == 0) fmt::format_to(std::back_inserter(out), ".{:06}", ns / 1'000);
    else fmt::format_to(std::back_inserter(out), ".{:09}", ns);
    return out;
}

// A left-to-right reader of the fixed-width fields of a date and time text.
class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}

    bool done() const { return i_ == s_.size(); }
    bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
    bool take(char c) {
        if (!peek(c)) return false;
        ++i_;
        return true;
    }
    bool take_any(std::string_view chars) {
        if (i_ >= s_.size() || chars.find(s_[i_]) == std::string_view::npos) return false;
        ++i_;
        return true;
    }
    // Exactly `n` decimal digits.
    bool digits(int n, int& value) {
        // On failure the digits read so far stay consumed and `value` holds a part of the number,
        // so the caller has to give up, as parse does.
        value = 0;
        for (int k = 0; k < n; ++k) {
            if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') return false;
            value = value * 10 + (s_[i_++] - '0');
        }
        return true;
    }
    // A year as written: four digits, or a sign and four to six digits.
    bool year(int& value) {
        // Looked at before take_any moves past the sign.
        const bool negative = peek('-');
        if (!take_any("+-")) return digits(4, value);
        int count = 0;
        value = 0;
        // Stops after six digits; a seventh is left unread, and parse then fails because it
        // expects '-' there.
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && count < 6) {
            value = value * 10 + (s_[i_++] - '0');
            ++count;
        }
        if (count < 4) return false;
        if (negative) value = -value;
        return true;
    }
    // One or more digits after a '.', as nanoseconds; digits past the ninth are dropped.
    bool fraction(std::uint32_t& nanos) {
        nanos = 0;
        int count = 0;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
            // Later digits are passed over but not added, which keeps the result below
            // 1,000,000,000.
            if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(s_[i_] - '0');
            ++count;
            ++i_;
        }
        // Scales a short fraction up to nine digits: ".25" gives 25 with a count of 2, and seven
        // multiplications make it 250,000,000.
        for (int k = count; k < 9; ++k) nanos *= 10;
        return count > 0;
    }

private:
    // A view, not a copy: the text must outlive the scanner.
    std::string_view s_;
    std::size_t i_ = 0;
};

// Rfc3339 demands "Z" or an offset with a colon and minutes; Stored also takes "+0200", "+02" or
// no offset, but not a lower-case "t" as separator.
enum class Offsets { Rfc3339, Stored };

// The shared reader: date, separator, time, optional fraction, then the offset forms allowed.
std::optional<Instant> parse(std::string_view text, Offsets offsets) {
    Scanner in(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!in.year(year) || !in.take('-') || !in.digits(2, month) || !in.take('-') || !in.digits(2, day))
        return std::nullopt;
    if (!in.take_any(offsets == Offsets::Rfc3339 ? "Tt " : "T ")) return std::nullopt;
    if (!in.digits(2, hour) || !in.take(':') || !in.digits(2, minute) || !in.take(':') || !in.digits(2, second))
        return std::nullopt;
    std::uint32_t nanos = 0;
    if (in.take('.') && !in.fraction(nanos)) return std::nullopt;

    const chr::year_month_day ymd{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                                  chr::day{static_cast<unsigned>(day)}};
    // Has to come before the conversion to sys_days, which would quietly turn February 29 of a
    // common year into March 1. Second 60 is refused as well.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

    chr::seconds offset{0};
    if (in.take_any("Zz")) {
    } else if (in.peek('+') || in.peek('-')) {
        const bool negative = in.peek('-');
        in.take_any("+-");
        int oh = 0, om = 0;
        if (!in.digits(2, oh)) return std::nullopt;
        // In the stored form the text may end right after the hours: "+02" leaves the minutes at
        // 0.
        if (offsets == Offsets::Rfc3339) {
            if (!in.take(':') || !in.digits(2, om)) return std::nullopt;
        } else if (in.take(':')) {
            if (!in.digits(2, om)) return std::nullopt;
        } else if (!in.done() && !in.digits(2, om)) {
            return std::nullopt;
        }
        if (oh > 23 || om > 59) return std::nullopt;
        offset = chr::hours{oh} + chr::minutes{om};
        // Negated after hours and minutes are joined, so "-04:30" is minus 270 minutes and not
        // minus 4 hours plus 30 minutes.
        if (negative) offset = -offset;
    } else if (offsets == Offsets::Rfc3339) {
        return std::nullopt;  // RFC 3339 always names the offset
    }
    // Anything left over, even one trailing space, refuses the whole text.
    if (!in.done()) return std::nullopt;

    const chr::sys_seconds local = chr::sys_days{ymd} + chr::hours{hour} + chr::minutes{minute} + chr::seconds{second};
    // The offset is local time minus UTC, hence the subtraction: 12:00 at +02:00 is 10:00 UTC, and
    // 05:30 at -04:30 is 10:00 as well.
    return Instant(local - offset, nanos);
}

}  // namespace

Instant Instant::now() { return from(chr::system_clock::now()); }

std::string rfc3339(Instant t) { return format(t, 'T') + "Z"; }
std::string db_text(Instant t) { return format(t, ' ') + "+00:00"; }

std::optional<Instant> parse_rfc3339(std::string_view text) { return parse(text, Offsets::Rfc3339); }
std::optional<Instant> parse_db_text(std::string_view text) { return parse(text, Offsets::Stored); }

}  // namespace platform::calendar
