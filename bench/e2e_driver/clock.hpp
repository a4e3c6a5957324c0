// The driver's clock: CLOCK_MONOTONIC in nanoseconds, the time base of every figure.
#pragma once

#include <time.h>

#include <cerrno>
#include <cstdint>

namespace vendilox::bench {

using Nanos = std::int64_t;

constexpr Nanos kMs = 1'000'000;
constexpr Nanos kSecond = 1'000'000'000;

// Whole seconds are scaled to nanoseconds and the nanosecond part is added; a signed 64-bit count
// of nanoseconds spans about 292 years.
inline Nanos Now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Nanos>(ts.tv_sec) * kSecond + ts.tv_nsec;
}

// Sleeping to an absolute monotonic deadline keeps a fixed schedule without drift; clock_nanosleep
// returns the error number itself rather than setting errno, so an interruption retries the same
// deadline.
inline void SleepUntil(Nanos when) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(when / kSecond);
    ts.tv_nsec = static_cast<long>(when % kSecond);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// For example, 2,500,000 ns gives 2.5 ms.
inline double ToMs(Nanos span) {
    return static_cast<double>(span) / static_cast<double>(kMs);
}

}  // namespace vendilox::bench
