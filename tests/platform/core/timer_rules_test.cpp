// The timer rules where no loop can show them in a test's time: the wait a system timer is armed
// for, and a system timer that comes before the tick is due.
#include "platform/core/timer.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace vendilox::platform::core {
namespace {

// A system timer counts whole milliseconds and takes a bounded wait; a wait cut short would
// make the tick early, one rounded down to 0 would spin the loop.
TEST(TimerRulesTest, SystemWaitIsRoundedUpAndTakenInParts) {
    struct Row {
        const char* Name;
        std::uint64_t DeadlineUs, NowUs;
        std::uint32_t MaxMs, Ms;
    };
    const Row rows[] = {
        {"whole", 5'000'000, 4'000'000, 100'000, 1000},
        {"fraction rounds up", 1'000'001, 0, 100'000, 1001},
        {"less than a millisecond", 10'500, 10'000, 100'000, 1},
        {"due now", 7'000, 7'000, 100'000, 1},
        {"overdue", 7'000, 9'000, 100'000, 1},
        {"beyond the system's bound", 4'294'967'295'000, 0, 2'147'483'647, 2'147'483'647},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TimerRules::WaitMs(row.DeadlineUs, row.NowUs, row.MaxMs), row.Ms) << row.Name;
}

TEST(TimerRulesTest, EarlySystemTimerIsNoTickAndKeepsTheDeadline) {
    TimerRules rules(4'294'967'295u);  // the longest interval: its due time must not overflow
    rules.Start(1'000);
    const std::uint64_t due = 1'000 + 4'294'967'295'000u;
    ASSERT_EQ(rules.Deadline(), due);
    EXPECT_FALSE(rules.Expire(due - 1));
    EXPECT_EQ(rules.Deadline(), due);
    EXPECT_TRUE(rules.Expire(due + 5));
    EXPECT_EQ(rules.Deadline(), due + 5 + 4'294'967'295'000u);
    rules.Stop();
    EXPECT_EQ(rules.Deadline(), std::nullopt);
    EXPECT_FALSE(rules.Expire(UINT64_MAX));
}

}  // namespace
}  // namespace vendilox::platform::core
