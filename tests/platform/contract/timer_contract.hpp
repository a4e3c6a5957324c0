// The window timer's contract (platform/timer.hpp), run against every implementation through its
// driver. Times are measured on the driver's clock, the one the timers run on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "driver.hpp"
#include "platform/timer.hpp"

namespace vendilox::platform::contract {

template <class D>
class TimerContract : public testing::Test {
  protected:
    // A timer that records the driver's time of each of its ticks.
    std::unique_ptr<ITimer> RecordingTimer(std::uint32_t interval) {
        auto timer = driver.MakeTimer();
        timer->SetInterval(interval);
        timer->SetOnTimer([this] { ticks.push_back(driver.NowUs()); });
        return timer;
    }
    bool WaitForTicks(std::size_t count, std::uint32_t limitMs = 5000) {
        return driver.RunUntil([&] { return ticks.size() >= count; }, limitMs);
    }

    D driver;
    std::vector<std::uint64_t> ticks;
};

TYPED_TEST_SUITE_P(TimerContract);

// The k-th tick comes k intervals after the start at the earliest, and none comes once the timer
// was stopped, also when its own handler stops it.
TYPED_TEST_P(TimerContract, TicksAfterEveryIntervalNeverEarlyUntilStopped) {
    constexpr std::uint32_t kInterval = 30;
    auto timer = this->driver.MakeTimer();
    timer->SetInterval(kInterval);
    timer->SetOnTimer([&] {
        this->ticks.push_back(this->driver.NowUs());
        if (this->ticks.size() == 3)
            timer->Stop();
    });
    EXPECT_FALSE(timer->Running());
    const std::uint64_t start = this->driver.NowUs();
    timer->Start();
    EXPECT_TRUE(timer->Running());
    ASSERT_TRUE(this->WaitForTicks(3));
    EXPECT_FALSE(timer->Running());
    this->driver.RunFor(4 * kInterval);
    ASSERT_EQ(this->ticks.size(), 3u);
    for (std::size_t k = 0; k < this->ticks.size(); ++k) {
        const std::uint64_t before = k == 0 ? start : this->ticks[k - 1];
        EXPECT_GE(this->ticks[k] - before, kInterval * 1000u) << "tick " << k;
    }
}

// A handler that holds the loop (a blocking wait in it) makes the ticks that fell due meanwhile
// come once, at once, and the one after that a whole interval later: no two ticks ever come
// closer than the interval.
TYPED_TEST_P(TimerContract, LateTickComesOnceAndTheNextAWholeIntervalAfterIt) {
    constexpr std::uint32_t kInterval = 30;
    constexpr std::uint32_t kBlock = 4 * kInterval + 10;  // ends between two points of a grid
    auto timer = this->driver.MakeTimer();
    timer->SetInterval(kInterval);
    timer->SetOnTimer([&] {
        this->ticks.push_back(this->driver.NowUs());
        if (this->ticks.size() == 1)
            this->driver.Block(kBlock);
        if (this->ticks.size() == 3)
            timer->Stop();
    });
    timer->Start();
    ASSERT_TRUE(this->WaitForTicks(3));
    const std::uint64_t first = this->ticks[0];
    EXPECT_GE(this->ticks[1] - first, kBlock * 1000u);
    EXPECT_GE(this->ticks[2] - this->ticks[1], kInterval * 1000u);
}

// A countdown that every Start (or SetInterval with the same interval) restarted would never end
// while they keep coming faster than the interval; the close timer relies on it not restarting.
TYPED_TEST_P(TimerContract, StartAndTheSameIntervalDoNotRestartTheCountdown) {
    auto timer = this->RecordingTimer(60);
    auto repeater = this->driver.MakeTimer();
    repeater->SetInterval(5);
    repeater->SetOnTimer([&] {
        timer->Start();
        timer->SetInterval(60);
    });
    const std::uint64_t start = this->driver.NowUs();
    timer->Start();
    repeater->Start();
    ASSERT_TRUE(this->WaitForTicks(1, 3000));
    EXPECT_GE(this->ticks[0] - start, 60000u);
}

// A new interval on a running timer restarts its countdown from the moment it is set.
TYPED_TEST_P(TimerContract, NewIntervalRestartsTheCountdownOfARunningTimer) {
    auto timer = this->RecordingTimer(60);
    timer->Start();
    this->driver.RunFor(40);
    const std::uint64_t changed = this->driver.NowUs();
    timer->SetInterval(50);
    EXPECT_EQ(timer->Interval(), 50u);
    ASSERT_TRUE(this->WaitForTicks(1));
    EXPECT_GE(this->ticks[0] - changed, 50000u);
}

// Interval 0 leaves the timer running without ticks (a toolkit timer would tick on every turn of
// the loop); a new interval then starts the countdown at once.
TYPED_TEST_P(TimerContract, IntervalZeroRunsWithoutTicking) {
    auto timer = this->RecordingTimer(0);
    timer->Start();
    EXPECT_TRUE(timer->Running());
    this->driver.RunFor(60);
    EXPECT_TRUE(this->ticks.empty());

    const std::uint64_t changed = this->driver.NowUs();
    timer->SetInterval(20);
    ASSERT_TRUE(this->WaitForTicks(1));
    EXPECT_GE(this->ticks[0] - changed, 20000u);
}

// A stopped timer started again counts its interval from the new start.
TYPED_TEST_P(TimerContract, StopAndStartBeginANewCountdown) {
    auto timer = this->RecordingTimer(50);
    timer->Start();
    this->driver.RunFor(30);
    timer->Stop();
    this->driver.RunFor(40);
    EXPECT_TRUE(this->ticks.empty());
    const std::uint64_t restarted = this->driver.NowUs();
    timer->Start();
    ASSERT_TRUE(this->WaitForTicks(1));
    EXPECT_GE(this->ticks[0] - restarted, 50000u);
}

// An exception that escapes the handler is shown by the application, and the timer goes on.
TYPED_TEST_P(TimerContract, HandlerErrorIsShownAndTheTimerGoesOn) {
    auto timer = this->driver.MakeTimer();
    timer->SetInterval(10);
    timer->SetOnTimer([&] {
        this->ticks.push_back(this->driver.NowUs());
        throw std::runtime_error("tick failed");
    });
    timer->Start();
    ASSERT_TRUE(this->WaitForTicks(2));
    ASSERT_FALSE(this->driver.Exceptions().empty());
    EXPECT_EQ(this->driver.Exceptions().front(), "tick failed");
    EXPECT_TRUE(timer->Running());
}

// A timer destroyed while running ticks no more (its handler's captures are gone with it).
TYPED_TEST_P(TimerContract, DestroyedRunningTimerTicksNoMore) {
    auto timer = this->RecordingTimer(5);
    timer->Start();
    ASSERT_TRUE(this->WaitForTicks(1));
    timer.reset();
    const std::size_t before = this->ticks.size();
    this->driver.RunFor(40);
    EXPECT_EQ(this->ticks.size(), before);
}

REGISTER_TYPED_TEST_SUITE_P(TimerContract, TicksAfterEveryIntervalNeverEarlyUntilStopped,
                            LateTickComesOnceAndTheNextAWholeIntervalAfterIt,
                            StartAndTheSameIntervalDoNotRestartTheCountdown,
                            NewIntervalRestartsTheCountdownOfARunningTimer,
                            IntervalZeroRunsWithoutTicking, StopAndStartBeginANewCountdown,
                            HandlerErrorIsShownAndTheTimerGoesOn, DestroyedRunningTimerTicksNoMore);

}  // namespace vendilox::platform::contract
