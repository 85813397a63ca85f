#pragma once
// Events held for one page that does not listen to them yet: a page made on demand starts after
// the core has sent what it must see (the reminder it shows, the card's question). Each waits
// until the page listens to its name, for at most a hold limit; one whose sender asked to know is
// reported as not delivered when it expires or is dropped. What a page takes at once comes in the
// order it was sent, whatever its name: a page that starts late must not hear that a reminder
// closed after it heard of the reminder that followed.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shell::detail {

class HeldEvents {
public:
    using Clock = std::chrono::steady_clock;
    using Report = std::function<void(bool delivered)>;

    struct Event {
        std::uint64_t id = 0;
        std::string name;
        std::string data;
        Clock::time_point held_at;
        Report report;  // empty when nobody asked
    };

    // At most this many events wait for one page; beyond it the oldest goes (reported).
    static constexpr std::size_t kMaxHeld = 64;

    // Until the page's document starts loading (its web process is up), what is held waits up to
    // `start_limit`: a slow start of the web process is no reason to give up on the page. From
    // then on the page has `limit` to listen.
    explicit HeldEvents(Clock::duration limit, Clock::duration start_limit = std::chrono::seconds(60))
        : limit_(limit), start_limit_(start_limit) {}

    // The page's document started loading at `now`: the hold limit counts from then.
    void page_loading(Clock::time_point now) {
        loading_ = true;
        for (auto& e : events_) e.held_at = std::max(e.held_at, now);
    }
    // A new page is on its way (a new view): until it loads, the start limit holds.
    void page_not_loaded() { loading_ = false; }

    // Holds an event; returns its id. Expired ones go first.
    std::uint64_t hold(std::string name, std::string data, Report report, Clock::time_point now) {
        expire(now);
        if (events_.size() >= kMaxHeld) drop_front();
        const std::uint64_t id = next_id_++;
        events_.push_back(Event{id, std::move(name), std::move(data), now, std::move(report)});
        return id;
    }

    // Takes every unexpired event named `name`, oldest first, for delivery; expired ones go.
    std::vector<Event> take(std::string_view name, Clock::time_point now) {
        return take_if([name](std::string_view held) { return held == name; }, now);
    }

    // Takes every unexpired event whose name `wanted` accepts, in the order they were sent.
    template <class Wanted>
    std::vector<Event> take_if(Wanted&& wanted, Clock::time_point now) {
        expire(now);
        std::vector<Event> out;
        for (auto it = events_.begin(); it != events_.end();) {
            if (wanted(std::string_view(it->name))) {
                out.push_back(std::move(*it));
                it = events_.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }

    // Drops the events held longer than the limit, reporting them as not delivered.
    void expire(Clock::time_point now) {
        while (!events_.empty() && now - events_.front().held_at >= current_limit()) drop_front();
    }

    // Drops everything (the page is gone), reporting what was asked about.
    void clear() {
        while (!events_.empty()) drop_front();
    }

    // When the oldest event that someone waits to hear about expires, if any.
    std::optional<Clock::time_point> next_reported_expiry() const {
        for (const auto& e : events_)
            if (e.report) return e.held_at + current_limit();
        return std::nullopt;
    }

    bool empty() const { return events_.empty(); }
    std::size_t size() const { return events_.size(); }

private:
    void drop_front() {
        Report report = std::move(events_.front().report);
        events_.pop_front();
        if (report) report(false);
    }

    Clock::duration current_limit() const { return loading_ ? limit_ : start_limit_; }

    Clock::duration limit_;
    Clock::duration start_limit_;
    bool loading_ = true;
    std::deque<Event> events_;
    std::uint64_t next_id_ = 1;
};

}  // namespace platform::shell::detail
