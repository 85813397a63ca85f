/*
 * Finds shortcuts whose names are empty or all white space, event by event, and offers a repair
 * that removes them. Names are decoded from UTF-8 one code point at a time, so that white space
 * outside ASCII counts too. Malformed bytes count as visible characters, so a name holding one is
 * kept.
 */
#include "zeduv_data/settings/shortcuts.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zeduv_data::settings {

namespace {

// Indexed by the numeric value of `ShortCutEvent`, so the order must follow the enumeration; an
// event added there without a name here would read past the end.
constexpr std::array<std::string_view, 4> kEventNames = {"BreathingStarted", "BreathingEnded", "MicroBreathStarted",
                                                         "MicroBreathEnded"};

// Code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 sequence at `i`; a malformed byte counts as one non-space character.
char32_t decode(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // A continuation byte, or a lead of 0xF8 and above, matches no pattern and gives 0.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    // Keeps the payload bits of the lead: for three bytes the mask is 0xFF >> 4, or 0x0F. The
    // bytes E2 80 89 thus give 0x2, 0x80 and then 0x2009, a white space.
    char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Steps over the lead alone, so the bytes after it are decoded afresh.
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return c;
}

// True when the name is empty or holds only white space.
bool is_blank(std::string_view name) {
    // `decode` moves `i` on by at least one byte, which ends the loop.
    for (std::size_t i = 0; i < name.size();) {
        if (!is_white_space(decode(name, i))) return false;
    }
    return true;
}

}  // namespace

std::string_view event_name(ShortCutEvent event) { return kEventNames[static_cast<std::size_t>(event)]; }

void Validate<Shortcuts>::check(Shortcuts& shortcuts, Check& check) {
    for (auto& [event, list] : shortcuts.events) {
        const auto blank = [](const Shortcut& s) { return is_blank(s.name); };
        // One report covers an event however many blank names it has; the repair keeps the named
        // shortcuts in their order.
        check.rule(event_name(event), std::none_of(list.begin(), list.end(), blank), "has a shortcut without a name",
                   [&] { std::erase_if(list, blank); });
    }
}

}  // namespace zeduv_data::settings
