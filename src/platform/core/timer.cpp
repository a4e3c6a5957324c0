/*
 * TimerRules keeps the countdown in microseconds of the caller's clock. Timer feeds it the
 * backend's NowUs and, after every change or system timer arrival, arms the system timer for
 * WaitMs of the deadline, or disarms it when Deadline gives none. A due expiry calls Ticked and
 * then dispatches the handler.
 */
#include "platform/core/timer.hpp"

#include "platform/platform.hpp"

namespace vendilox::platform::core {

void TimerRules::SetInterval(std::uint32_t ms, std::uint64_t nowUs) {
    if (ms == interval_)
        return;
    interval_ = ms;
    if (running_)
        due_ = nowUs + std::uint64_t{interval_} * 1000u;
}

void TimerRules::Start(std::uint64_t nowUs) {
    if (running_)
        return;
    running_ = true;
    due_ = nowUs + std::uint64_t{interval_} * 1000u;
}

std::optional<std::uint64_t> TimerRules::Deadline() const {
    if (!running_ || interval_ == 0)
        return std::nullopt;
    return due_;
}

bool TimerRules::Expire(std::uint64_t nowUs) {
    if (!running_ || interval_ == 0 || nowUs < due_)
        return false;
    due_ = nowUs + std::uint64_t{interval_} * 1000u;
    return true;
}

std::uint32_t TimerRules::WaitMs(std::uint64_t deadlineUs, std::uint64_t nowUs,
                                 std::uint32_t maxMs) {
    // A deadline already reached still arms a 1 ms wait, so the system timer comes again and
    // Expire fires the tick.
    if (deadlineUs <= nowUs)
        return 1;
    // Rounded up so that the system timer never comes before the deadline: 1500 µs left gives 2
    // ms, and 2000 µs gives 2 ms.
    const std::uint64_t ms = (deadlineUs - nowUs + 999u) / 1000u;
    return ms > maxMs ? maxMs : static_cast<std::uint32_t>(ms);
}

void Timer::SetInterval(std::uint32_t ms) {
    if (ms == rules_.Interval())
        return;
    rules_.SetInterval(ms, NowUs());
    Rearm();
}

void Timer::Start() {
    if (rules_.Running())
        return;
    rules_.Start(NowUs());
    Rearm();
}

void Timer::Stop() {
    rules_.Stop();
    DisarmSystemTimer();
}

void Timer::Rearm() {
    const auto deadline = rules_.Deadline();
    if (!deadline) {
        DisarmSystemTimer();
        return;
    }
    ArmSystemTimer(TimerRules::WaitMs(*deadline, NowUs(), maxWaitMs_));
}

void Timer::SystemTimerCame() {
    const bool due = rules_.Expire(NowUs());
    // Rearmed before the handler runs, so a Stop or SetInterval inside the handler replaces this
    // arming.
    Rearm();
    if (!due)
        return;
    Ticked();
    if (handler_)
        Dispatch(app_, handler_);
}

}  // namespace vendilox::platform::core
