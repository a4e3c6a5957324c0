#include "platform/linux/timer.hpp"

#include <chrono>
#include <limits>

namespace vendilox::platform::qt {

// QTimer takes a signed interval; a longer wait is taken in parts.
QtTimer::QtTimer(IApplication& app, std::uint32_t interval)
    : core::Timer(app, interval, static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
    // Precise: a coarse timer may come up to 5 % early or late, a fifth of a second on the
    // close timer; one that comes early is only armed again for the rest.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { SystemTimerCame(); });
}

std::uint64_t QtTimer::NowUs() {
    // The clock of Qt's own timers.
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void QtTimer::ArmSystemTimer(std::uint32_t ms) {
    timer_.start(static_cast<int>(ms));
}

}  // namespace vendilox::platform::qt
