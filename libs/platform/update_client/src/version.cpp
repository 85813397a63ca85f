/*
 * Parses version text strictly and orders the results. Parsing peels the text from the back: build
 * data is checked and dropped, the pre-release is split into identifiers, and what remains must be
 * exactly three numbers. The comparison relies on what parsing refused, above all leading zeros in
 * numeric identifiers.
 */
#include "platform/update_client/version.hpp"

#include <fmt/format.h>

#include <charconv>
#include <optional>

namespace platform::update_client {

namespace {

bool all_digits(std::string_view s) {
    // Without this an empty string would pass as a number.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A numeric part: digits, no leading zero unless it is "0".
std::optional<unsigned long> number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    unsigned long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A number too large for unsigned long is refused here, not wrapped round.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

bool identifier_ok(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    // Only purely numeric identifiers are barred from a leading zero: "01" is refused, "0" and
    // "0a" are accepted.
    return !(all_digits(s) && s.size() > 1 && s[0] == '0');
}

}  // namespace

std::expected<Version, std::string> Version::parse(std::string_view text) {
    const auto bad = [&] { return std::unexpected(fmt::format("invalid version \"{}\"", text)); };
    std::string_view rest = text;
    // The plus is looked for first because build data may itself contain a hyphen: "1.0.0+a-b" has
    // no pre-release.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        std::string_view build = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        for (std::size_t start = 0;;) {
            auto dot = build.find('.', start);
            auto id = build.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
            if (id.empty()) return bad();
            for (char c : id)
                if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
                    return bad();
            if (dot == std::string_view::npos) break;
            start = dot + 1;
        }
    }
    Version v;
    // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-a-b" has
    // the single identifier "a-b".
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        std::string_view pre = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        for (std::size_t start = 0;;) {
            auto dot = pre.find('.', start);
            auto id = pre.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
            if (!identifier_ok(id)) return bad();
            v.pre.emplace_back(id);
            if (dot == std::string_view::npos) break;
            start = dot + 1;
        }
    }
    unsigned long* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = rest.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return bad();
        auto n = number(rest.substr(0, dot));
        if (!n) return bad();
        *parts[i] = *n;
        rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
    }
    return v;
}

std::strong_ordering Version::operator<=>(const Version& o) const {
    if (auto c = major <=> o.major; std::is_neq(c)) return c;
    if (auto c = minor <=> o.minor; std::is_neq(c)) return c;
    if (auto c = patch <=> o.patch; std::is_neq(c)) return c;
    // A release ranks above any of its pre-releases.
    if (pre.empty() || o.pre.empty()) return pre.empty() <=> o.pre.empty();
    for (std::size_t i = 0; i < pre.size() && i < o.pre.size(); ++i) {
        const bool a_num = all_digits(pre[i]), b_num = all_digits(o.pre[i]);
        if (a_num && b_num) {
            // Without leading zeros the longer number is the larger, and equal lengths compare as
            // text: "9" is below "10". This needs no conversion, so identifiers of any length
            // work.
            if (auto c = pre[i].size() <=> o.pre[i].size(); std::is_neq(c)) return c;
            if (auto c = pre[i] <=> o.pre[i]; std::is_neq(c)) return c;
        } else if (a_num != b_num) {
            // A numeric identifier ranks below a textual one: 1.0.0-1 comes before 1.0.0-alpha.
            return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = pre[i] <=> o.pre[i]; std::is_neq(c)) {
            return c;
        }
    }
    // All shared identifiers are equal, so the longer list ranks higher: alpha is below alpha.1.
    return pre.size() <=> o.pre.size();
}

}  // namespace platform::update_client
