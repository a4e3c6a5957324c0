/*
 * Runs the virtual loop. Events sit in a map ordered by due time, then posting sequence, and each
 * dispatch takes the earliest, moves the clock to its time and hands it to platform::Dispatch.
 * FakeOneShot builds single-shot timers from Post and Cancel. FakeClock derives local time and the
 * monotonic clock from the loop's time, and a blocking wait moves the clock without dispatching.
 */
#include "platform/fake/fake_loop.hpp"

#include <algorithm>
#include <chrono>

#include "platform/platform.hpp"

namespace vendilox::platform::fake {

FakeLoop::TEventId FakeLoop::Post(std::uint64_t at, std::function<void()> event) {
    // A past time is raised to now; the growing seq_ keeps events with the same time in posting
    // order.
    TEventId id{std::max(at, now_), ++seq_};
    events_.emplace(id, std::move(event));
    return id;
}

std::optional<std::uint64_t> FakeLoop::NextDue() const {
    if (events_.empty())
        return std::nullopt;
    return events_.begin()->first.Time;
}

bool FakeLoop::DispatchNext(std::uint64_t limit) {
    if (app_.Terminated() || events_.empty())
        return false;
    auto first = events_.begin();
    // A handler that blocked the loop has moved the time on; what fell due meanwhile is next.
    if (first->first.Time > std::max(limit, now_))
        return false;
    // max keeps the clock from going back when a blocked handler moved it past the event's time.
    now_ = std::max(now_, first->first.Time);
    auto event = std::move(first->second);
    events_.erase(first);  // before dispatching: the handler may post or cancel events
    Dispatch(app_, event);
    return true;
}

void FakeLoop::AdvanceTo(std::uint64_t t) {
    while (DispatchNext(t)) {
    }
    // Time lands at t even if nothing fell due; a block beyond t keeps the later time.
    now_ = std::max(now_, t);
}

void FakeLoop::RunUntilEnd(std::uint64_t limit) {
    while (DispatchNext(limit)) {
    }
}

void FakeOneShot::Arm(std::uint64_t ms) {
    Disarm();
    // next_ is cleared before the callback, so an event_ that rearms keeps its new id.
    next_ = loop_.Post(loop_.Now() + ms, [this] {
        next_.reset();
        event_();
    });
}

void FakeOneShot::Disarm() {
    if (next_)
        loop_.Cancel(*next_);
    next_.reset();
}

TDateTime FakeClock::LocalNow() {
    using namespace std::chrono;
    // Adds the loop's milliseconds to the base: base 23:59:59 plus 1500 ms gives 00:00:00.500 on
    // the next day, with month and year rolling over by the calendar.
    const sys_days day = year{base_.Year} / month{static_cast<unsigned>(base_.Month)} /
                         std::chrono::day{static_cast<unsigned>(base_.Day)};
    const sys_time<milliseconds> moment = day + hours{base_.Hour} + minutes{base_.Minute} +
                                          seconds{base_.Second} +
                                          milliseconds{static_cast<std::int64_t>(loop_.Now())};
    const sys_days date = floor<days>(moment);
    const year_month_day ymd{date};
    const hh_mm_ss<milliseconds> time{moment - date};
    return TDateTime{static_cast<int>(ymd.year()),
                     static_cast<int>(static_cast<unsigned>(ymd.month())),
                     static_cast<int>(static_cast<unsigned>(ymd.day())),
                     static_cast<int>(time.hours().count()),
                     static_cast<int>(time.minutes().count()),
                     static_cast<int>(time.seconds().count()),
                     static_cast<int>(time.subseconds().count())};
}

std::uint64_t FakeClock::MonotonicMs() {
    return loop_.Now();
}

void FakeClock::BlockingWait(std::uint32_t ms) {
    // Recorded before blocking, so At is the time the wait began.
    Waits.push_back({loop_.Now(), ms});
    loop_.Block(ms);
}

}  // namespace vendilox::platform::fake
