#pragma once
// Reading a server-sent event stream ("text/event-stream") as it arrives: bytes in, whole events
// out. Lines end with CR LF, LF or CR, also when a chunk ends between CR and LF; "data" lines are
// joined with line feeds, comments and unknown fields are skipped, and a blank line ends an event.

#include <functional>
#include <string>
#include <string_view>

namespace stdio_bridge {

struct Event {
    std::string type;  // empty when the stream named none ("message")
    std::string data;
    std::string id;
};

class EventStream {
public:
    using Sink = std::function<void(Event)>;
    explicit EventStream(Sink sink) : sink_(std::move(sink)) {}

    void feed(std::string_view bytes);
    // The stream ended: an event without its closing blank line is dropped, as a browser does.
    void finish();

private:
    void scan(std::string_view bytes);
    void line(std::string_view text);
    void dispatch();

    Sink sink_;
    std::string pending_;  // the start of a line whose end has not arrived
    bool after_cr_ = false;
    bool first_ = true;  // a byte order mark may open the stream
    std::string head_;
    bool has_data_ = false;
    Event event_;
};

}  // namespace stdio_bridge
