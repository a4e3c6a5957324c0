#include "platform/win32/application.hpp"

#include "platform/full_wait.hpp"
#include "platform/win32/text.hpp"
#include "platform/win32/timer.hpp"

namespace vendilox::platform::win32 {

UINT Win32MessageBox::Flags(TBoxIcon icon, TBoxOwner owner) {
    UINT flags = MB_OK | MB_SETFOREGROUND;
    switch (icon) {
        case TBoxIcon::Information:
            flags |= MB_ICONINFORMATION;
            break;
        case TBoxIcon::Warning:
            flags |= MB_ICONWARNING;
            break;
        case TBoxIcon::Error:
            flags |= MB_ICONERROR;
            break;
    }
    if (owner == TBoxOwner::TaskModal)
        flags |= MB_TASKMODAL;
    return flags;
}

void Win32MessageBox::ShowBox(std::string_view caption, std::string_view text, TBoxIcon icon,
                              TBoxOwner owner) {
    const std::wstring wideText = Wide(text);
    const std::wstring wideCaption = Wide(caption);
    // The owner as it is now: a rebuild of the window waits until the box has been answered.
    HWND parent = owner == TBoxOwner::Window && owner_ ? owner_() : nullptr;
    ::MessageBoxW(parent, wideText.c_str(), wideCaption.c_str(), Flags(icon, owner));
}

Win32Application::Win32Application(IMessageBox& boxes)
    : core::Application(boxes), thread_(::GetCurrentThreadId()) {}

void Win32Application::TitleChanged() {
    if (onTitle_)
        onTitle_(Title());
}

void Win32Application::Run() {
    if (showMain_)
        showMain_();  // raises the first show event
    // The first show event may already have ended the run (a failed parameter check).
    while (!Terminated()) {
        MSG message;
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0)
            break;  // WM_QUIT, or the queue is gone: nothing more can come
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

void Win32Application::EndRequested() {
    // Wakes the loop, which looks at the flag before it waits again; the handler that asked
    // goes on to its end first.
    ::PostThreadMessageW(thread_, WM_NULL, 0, 0);
}

TDateTime Win32Clock::LocalNow() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return TDateTime{now.wYear,   now.wMonth,  now.wDay,         now.wHour,
                     now.wMinute, now.wSecond, now.wMilliseconds};
}

std::uint64_t Win32Clock::MonotonicMs() {
    // The same clock as the timers' and the pause's, so that the journal's milliseconds and the
    // program's waits never disagree.
    return MonotonicNow() / 1000u;
}

void Win32Clock::BlockingWait(std::uint32_t ms) {
    // Sleep alone may end a clock tick early, and the terminal must never get its answer sooner
    // than the full pause after its response.
    WaitAtLeast(ms, MonotonicNow, [](std::uint32_t rest) { ::Sleep(rest); });
}

}  // namespace vendilox::platform::win32
