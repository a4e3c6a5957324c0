// A blocking wait that is never short, for every backend.
#pragma once

#include <cstdint>

namespace vendilox::platform {

// Blocks until the monotonic clock now() (microseconds) has moved on by at least ms. A sleep of
// the system may end up to a clock tick before the time it was given (Windows rounds it to its
// tick of about 15.6 ms), so one sleep is not enough: every sleep that came back early is
// followed by one for the rest, rounded up to whole milliseconds, as the window timers do with a
// tick that comes too soon.
template <class Now, class Sleep>
void WaitAtLeast(std::uint32_t ms, Now now, Sleep sleep) {
    const std::uint64_t due = now() + std::uint64_t{ms} * 1000u;
    for (std::uint64_t at = now(); at < due; at = now())
        sleep(static_cast<std::uint32_t>((due - at + 999u) / 1000u));
}

}  // namespace vendilox::platform
