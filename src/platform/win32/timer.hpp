// A window timer on SetTimer and WM_TIMER.
#pragma once

#include <cstdint>

#include "platform/application.hpp"
#include "platform/core/timer.hpp"
#include "platform/win32/message_window.hpp"

namespace vendilox::platform::win32 {

// Microseconds of a monotonic clock (the performance counter), for the timers and the clock.
std::uint64_t MonotonicNow();

// The rules are the core's; SetTimer only wakes the loop once for each countdown (it may come a
// few milliseconds early, rounded to the system's clock tick: the core then arms it for the rest).
class Win32Timer final : public core::Timer, private MessageWindow {
  public:
    explicit Win32Timer(IApplication& app, std::uint32_t interval = 1000);
    ~Win32Timer() override;

  private:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    std::uint64_t NowUs() override { return MonotonicNow(); }
    void ArmSystemTimer(std::uint32_t ms) override;
    void DisarmSystemTimer() override;
};

}  // namespace vendilox::platform::win32
