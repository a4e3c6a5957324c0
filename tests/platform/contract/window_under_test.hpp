// The main window of one implementation as the close-path suite drives it: its frame, and the
// ways the platform shows it and the system asks it to close.
#pragma once

#include "platform/core/form1.hpp"

namespace vendilox::platform::contract {

class WindowUnderTest {
  public:
    virtual ~WindowUnderTest() = default;
    virtual core::WindowFrame& Frame() = 0;
    // Shows the window as the application's Run does, which raises its show event.
    virtual void Show() = 0;
    // The system's close command (close button, Alt+F4, WM_CLOSE), delivered as the system
    // delivers it.
    virtual void RequestCloseBySystem() = 0;
    // Whether the window is on the screen.
    virtual bool Visible() = 0;
};

}  // namespace vendilox::platform::contract
