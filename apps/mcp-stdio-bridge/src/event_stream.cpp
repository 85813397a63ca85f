/*
 * Assembles events from chunks that may be cut at any byte. feed strips a leading byte order mark,
 * scan cuts the rest into lines, line stores fields in event_, and an empty line makes dispatch
 * call the sink, still inside that feed call. Unfinished lines and events are kept between calls,
 * so chunks must be fed in order.
 */
#include "event_stream.hpp"

namespace stdio_bridge {

void EventStream::feed(std::string_view bytes) {
    if (first_) {
        // Hold the first bytes back until it is clear whether they are a byte order mark.
        constexpr std::string_view kBom = "\xEF\xBB\xBF";
        head_.append(bytes);
        // After EF BB both bytes wait for a third; a first byte such as 'd' cannot begin the mark
        // and is released at once.
        if (head_.size() < kBom.size() && kBom.starts_with(head_)) return;
        first_ = false;
        std::string held = std::move(head_);
        scan(std::string_view(held).substr(held.starts_with(kBom) ? kBom.size() : 0));
        return;
    }
    scan(bytes);
}

void EventStream::scan(std::string_view bytes) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r') {
            after_cr_ = false;
            continue;
        }
        // Taken as a line end of its own, this LF would produce an empty line and dispatch the
        // event too early.
        if (c == '\n' && after_cr_ && i == start && pending_.empty()) {
            // The LF of a CR LF split from its CR.
            after_cr_ = false;
            start = i + 1;
            continue;
        }
        pending_.append(bytes.substr(start, i - start));
        line(pending_);
        pending_.clear();
        after_cr_ = c == '\r';
        start = i + 1;
    }
    pending_.append(bytes.substr(start));
}

void EventStream::finish() {
    pending_.clear();
    has_data_ = false;
    event_ = {};
}

void EventStream::line(std::string_view text) {
    if (text.empty()) {
        dispatch();
        return;
    }
    if (text.front() == ':') return;
    const auto colon = text.find(':');
    std::string_view field = text.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    if (field == "data") {
        event_.data.append(value);
        event_.data.push_back('\n');
        has_data_ = true;
    } else if (field == "event") {
        event_.type = value;
    } else if (field == "id") {
        if (value.find('\0') == std::string_view::npos) event_.id = value;
    }
}

void EventStream::dispatch() {
    if (has_data_) {
        // Data lines "a" and "b" are held as "a\nb\n"; the last LF goes, leaving "a\nb".
        event_.data.pop_back();
        sink_(std::move(event_));
    }
    // The last event id stays for the events that follow.
    std::string id = std::move(event_.id);
    event_ = {};
    event_.id = std::move(id);
    has_data_ = false;
}

}  // namespace stdio_bridge
