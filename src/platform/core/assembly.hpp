// The main window's components put together the same way on every system: the window, the three
// timers at their design intervals, the serial port and the client socket, each reporting to the
// application, built in this order and taken down in reverse, the window last.
#pragma once

#include <utility>

#include "platform/platform.hpp"
#include "window/Form1Design.hpp"

namespace vendilox::platform::core {

template <class TWindow, class TTimer, class TSerialPort, class TClientSocket>
struct Form1Assembly {
    // The window is made from app and windowArgs, every other component from app alone.
    template <class... TWindowArgs>
    explicit Form1Assembly(IApplication& app, TWindowArgs&&... windowArgs)
        : Window(app, std::forward<TWindowArgs>(windowArgs)...),
          Timer1(app, window::kTimer1IntervalMs),
          Timer2(app, window::kTimer2IntervalMs),
          Timer3(app, window::kTimer3IntervalMs),
          CommPort1(app),
          ClientSocket1(app) {}

    TForm1Components Components(IApplication& app, IMessageBox& boxes, IClock& clock) {
        return TForm1Components{
            .Application = app,
            .Boxes = boxes,
            .Clock = clock,
            .Panel2 = Window,
            .Memo1 = Window.Memo1(),
            .Memo3 = Window.Memo3(),
            .Layout = Window,
            .Frame = Window,
            .Timer1 = Timer1,
            .Timer2 = Timer2,
            .Timer3 = Timer3,
            .CommPort1 = CommPort1,
            .ClientSocket1 = ClientSocket1,
        };
    }

    TWindow Window;
    TTimer Timer1;
    TTimer Timer2;
    TTimer Timer3;
    TSerialPort CommPort1;
    TClientSocket ClientSocket1;
};

}  // namespace vendilox::platform::core
