// A window timer's rules, once for the fake and both backends: the interval, what restarts the
// countdown, interval 0, and that a tick never comes early. The rules read no clock and arm no
// system timer: the backend passes in the time of its monotonic clock, arms its system timer
// for the wait it is told, and says when that timer came.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/application.hpp"
#include "platform/timer.hpp"

namespace vendilox::platform::core {

// The countdown alone, in microseconds of the caller's clock.
class TimerRules {
  public:
    explicit TimerRules(std::uint32_t intervalMs) : interval_(intervalMs) {}

    std::uint32_t Interval() const { return interval_; }
    bool Running() const { return running_; }
    // The same interval changes nothing; a new one restarts the countdown of a running timer.
    void SetInterval(std::uint32_t ms, std::uint64_t nowUs);
    // Does not restart a running timer's countdown.
    void Start(std::uint64_t nowUs);
    void Stop() { running_ = false; }
    // When the next tick is due; none while stopped or with interval 0.
    std::optional<std::uint64_t> Deadline() const;
    // The system's timer came at nowUs. true: the tick is due, and the next countdown begins now,
    // so that no tick comes sooner than an interval after the one before, however late this one
    // was handled. false: it came early or for a timer that no longer runs.
    bool Expire(std::uint64_t nowUs);

    // The whole milliseconds to wait from nowUs for deadlineUs, at least 1 and at most maxMs;
    // a deadline further off is reached in parts, each early expiry arming the next.
    static std::uint32_t WaitMs(std::uint64_t deadlineUs, std::uint64_t nowUs, std::uint32_t maxMs);

  private:
    std::uint32_t interval_;
    bool running_ = false;
    std::uint64_t due_ = 0;
};

// ITimer on the rules; a backend gives its clock and a system timer that comes once, some time
// after it was armed (never much before), and calls SystemTimerCame when it does.
class Timer : public ITimer {
  public:
    Timer(IApplication& app, std::uint32_t intervalMs, std::uint32_t maxSystemWaitMs)
        : app_(app), rules_(intervalMs), maxWaitMs_(maxSystemWaitMs) {}

    void SetInterval(std::uint32_t ms) override;
    std::uint32_t Interval() const override { return rules_.Interval(); }
    void Start() override;
    void Stop() override;
    bool Running() const override { return rules_.Running(); }
    void SetOnTimer(std::function<void()> handler) override { handler_ = std::move(handler); }

  protected:
    // The system timer came: a due tick arms the next countdown and then runs the handler, so
    // that a handler that stops or restarts the timer has the last word.
    void SystemTimerCame();

    // The backend's monotonic clock, in microseconds.
    virtual std::uint64_t NowUs() = 0;
    // Arms the system timer to come once after ms (replacing one armed before), or disarms it.
    virtual void ArmSystemTimer(std::uint32_t ms) = 0;
    virtual void DisarmSystemTimer() = 0;
    // Before the handler of every tick.
    virtual void Ticked() {}

  private:
    void Rearm();

    IApplication& app_;
    TimerRules rules_;
    std::uint32_t maxWaitMs_;
    std::function<void()> handler_;
};

}  // namespace vendilox::platform::core
