#include "platform/win32/timer.hpp"

namespace vendilox::platform::win32 {

namespace {

constexpr UINT_PTR kTimerId = 1;

}  // namespace

std::uint64_t MonotonicNow() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER value;
        ::QueryPerformanceFrequency(&value);
        return value.QuadPart;
    }();
    LARGE_INTEGER count;
    ::QueryPerformanceCounter(&count);
    const auto ticks = static_cast<std::uint64_t>(count.QuadPart);
    const auto perSecond = static_cast<std::uint64_t>(frequency);
    return ticks / perSecond * 1000000u + ticks % perSecond * 1000000u / perSecond;
}

// SetTimer takes at most USER_TIMER_MAXIMUM (about 24.8 days); a longer wait is taken in parts.
Win32Timer::Win32Timer(IApplication& app, std::uint32_t interval)
    : core::Timer(app, interval, USER_TIMER_MAXIMUM) {}

Win32Timer::~Win32Timer() {
    DisarmSystemTimer();
}

void Win32Timer::ArmSystemTimer(std::uint32_t ms) {
    ::SetTimer(Handle(), kTimerId, static_cast<UINT>(ms), nullptr);
}

void Win32Timer::DisarmSystemTimer() {
    // A tick already queued finds the timer stopped, or not yet due, when it arrives.
    KillTimer(kTimerId);
}

LRESULT Win32Timer::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_TIMER || wParam != kTimerId)
        return ::DefWindowProcW(Handle(), message, wParam, lParam);
    // SetTimer repeats; the core arms it again for the next countdown or disarms it.
    SystemTimerCame();
    return 0;
}

}  // namespace vendilox::platform::win32
