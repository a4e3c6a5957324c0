// The application object, the message boxes and the clock of the Win32 backend.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/application.hpp"
#include "platform/core/application.hpp"
#include "platform/unattended.hpp"

namespace vendilox::platform::win32 {

// Message boxes with one OK button, through MessageBoxW.
class Win32MessageBox final : public core::MessageBoxes {
  public:
    explicit Win32MessageBox(TEcho echo = {}) : core::MessageBoxes(std::move(echo)) {}
    // The window that boxes owned by the program's window are modal to; it is asked at each box,
    // since the window is rebuilt when it gets its close button.
    void SetOwnerWindow(std::function<HWND()> owner) { owner_ = std::move(owner); }

    // The MessageBoxW flags of a box. Every box comes to the foreground: the application that
    // started the program is often full screen, and a box behind it leaves the till looking
    // frozen.
    static UINT Flags(TBoxIcon icon, TBoxOwner owner);

  private:
    void ShowBox(std::string_view caption, std::string_view text, TBoxIcon icon,
                 TBoxOwner owner) override;

    std::function<HWND()> owner_;
};

// The application object. Run shows the main window and runs the message loop; Terminate ends
// the loop once control returns to it, also when asked before the loop has started. The loop
// is ended by a flag, not by WM_QUIT: a message box open at that moment would take WM_QUIT as
// its own end and vanish unanswered.
class Win32Application final : public core::Application {
  public:
    explicit Win32Application(IMessageBox& boxes);
    // Raises the main window's first show event; called by Run.
    void SetMainWindow(std::function<void()> show) { showMain_ = std::move(show); }

    void Run() override;

    // Told when the title changes, for the window that carries it on the taskbar.
    void SetOnTitle(std::function<void(std::string_view)> handler) {
        onTitle_ = std::move(handler);
    }

  private:
    void TitleChanged() override;
    void EndRequested() override;

    std::function<void()> showMain_;
    std::function<void(std::string_view)> onTitle_;
    DWORD thread_;
};

class Win32Clock final : public IClock {
  public:
    TDateTime LocalNow() override;
    std::uint64_t MonotonicMs() override;
    // Sleeps, deliberately not a message loop: nothing of the program may run during the wait;
    // what falls due meanwhile is handled by the loop afterwards, in order. Never shorter than
    // ms by the monotonic clock.
    void BlockingWait(std::uint32_t ms) override;
};

}  // namespace vendilox::platform::win32
