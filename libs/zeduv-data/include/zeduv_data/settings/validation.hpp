#pragma once
// The walk that checks a settings record section by section. Validating stops at the first
// violation and leaves the record alone (a save with a violation is refused); repairing visits
// everything, puts every violating value right and reports each one (a loaded file is repaired).
//
// A record is walked by a `sections` operation of its own, which calls `Check::section` for each
// of its sections in a fixed order; each section type implements `Validate<T>::check`, which
// checks its members with the rule operations below and enters nested records with `section`.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zeduv_data::settings {

// One violation: the dotted path of the member (`micro_reminders.interval_minutes`) and the
// rule's message. Its text is the field, one space, the message.
struct SettingsValidationError {
    std::string field;
    std::string message;

    std::string text() const;
    bool operator==(const SettingsValidationError&) const = default;
};

// The error of saving settings: a rule violation, or the message of a failed file write.
struct SettingsError {
    struct File {
        std::string message;
        bool operator==(const File&) const = default;
    };
    std::variant<SettingsValidationError, File> value;

    // The violation's text, or the write's message unchanged.
    std::string text() const;
    bool operator==(const SettingsError&) const = default;
};

class Check;

// Implemented for every record that carries rules: `static void check(T& value, Check& check)`
// checks the value's members and, in a repairing walk, puts them right.
template <class T>
struct Validate;

class Check {
public:
    // The first violation of a copy of `record`, or success. `sections` is called as
    // sections(record&, check&), for example `&Settings::sections`.
    template <class R, class Sections>
    static std::expected<void, SettingsValidationError> validate(const R& record, Sections&& sections) {
        R copy = record;
        Check check(false);
        std::invoke(std::forward<Sections>(sections), copy, check);
        if (check.errors_.empty()) return {};
        return std::unexpected(std::move(check.errors_.front()));
    }

    // Repairs `record` in place and returns every violation, in the order found.
    template <class R, class Sections>
    static std::vector<SettingsValidationError> repair(R& record, Sections&& sections) {
        Check check(true);
        std::invoke(std::forward<Sections>(sections), record, check);
        return std::move(check.errors_);
    }

    // Walks into a section or nested record: its name joins the path while its rules run.
    template <class T>
    void section(std::string_view name, T& value) {
        if (skipping()) return;
        path_.emplace_back(name);
        Validate<T>::check(value, *this);
        path_.pop_back();
    }

    // Records one violation of `member` under the current path. Looks at nothing else.
    void report(std::string_view member, std::string message);

    // A whole number within [low, high]: "must be between {} and {}, was {}"; the repair sets
    // the lower bound when the value was below it, else the upper bound.
    void range(std::string_view member, std::uint32_t& value, std::uint32_t low, std::uint32_t high);

    // A finite number within [low, high]: a non-finite value reports "must be a finite number,
    // was {}" and is repaired to `fallback`; one outside the range as `range` does.
    void finite_range(std::string_view member, double& value, double low, double high, double fallback);

    // An identifier of at least `minimum`: "must be at least {}, was {}"; repaired to `minimum`.
    void at_least(std::string_view member, std::int32_t& value, std::int32_t minimum);

    // Any condition the caller has computed: when it does not hold, reports `message` and, in a
    // repairing walk, runs `fix`.
    template <class Fix>
    void rule(std::string_view member, bool holds, std::string_view message, Fix&& fix) {
        if (holds || skipping()) return;
        report(member, std::string(message));
        if (repair_) std::invoke(std::forward<Fix>(fix));
    }

    // True in a validating walk that has already found its violation: every step does nothing.
    bool skipping() const { return !repair_ && !errors_.empty(); }
    bool repairing() const { return repair_; }
    const std::vector<std::string>& path() const { return path_; }
    const std::vector<SettingsValidationError>& errors() const { return errors_; }

    explicit Check(bool repair) : repair_(repair) {}

private:
    std::vector<std::string> path_;
    std::vector<SettingsValidationError> errors_;
    bool repair_;
};

// A number as rule messages show it: the shortest decimal that reads back to the same value,
// never with an exponent or a trailing ".0" (60, 0.7, 75.5); NaN, inf and -inf otherwise.
std::string message_number(double value);

}  // namespace zeduv_data::settings
