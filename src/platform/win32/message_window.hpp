// A message-only window: the place where a facility of the backend receives its own messages
// (timer ticks, socket events, chunks from the serial port's I/O thread) on the main thread's
// message loop.
#pragma once

#include <windows.h>

namespace vendilox::platform::win32 {

// The first message number the backend's facilities use for their own messages.
inline constexpr UINT kFirstOwnMessage = WM_APP + 0x100;

// The window is made when it is first needed, not with its facility: a run over TCP never needs
// the serial port's, and the timers' are not needed before the request has gone out, while every
// window made at start-up delays the request.
class MessageWindow {
  public:
    MessageWindow() = default;
    virtual ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // The window, made on the first call; raises std::runtime_error when it cannot be made.
    HWND Handle() const;
    // Ends a timer of the window's; nothing when the window was never made, since it then has
    // no timer.
    void KillTimer(UINT_PTR id) const;

  protected:
    // Every message of the window; what it does not handle goes to DefWindowProcW.
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

  private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    mutable HWND hwnd_ = nullptr;
};

}  // namespace vendilox::platform::win32
